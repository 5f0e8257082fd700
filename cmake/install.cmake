# Installation: the program with its language files in a private directory, a link to it
# on the path, and its desktop entry, icon and manual page:
#
#   PREFIX/lib/velmora/velmora, PREFIX/lib/velmora/Velmora.<CODE>.lng
#   PREFIX/lib/velmora/velmora-qt.so (the Qt display, loaded from beside the program)
#   PREFIX/bin/velmora -> ../lib/velmora/velmora
#   PREFIX/share/applications/velmora.desktop
#   PREFIX/share/icons/hicolor/scalable/apps/velmora.svg
#   PREFIX/share/man/man1/velmora.1
#
# The program looks for its language files beside its own executable, which it finds
# through /proc/self/exe with the link resolved, so starting it through the link works.
# The rules run in a directory of their own (data/ built as install/), because only the
# top-level install script writes a manifest into the build tree; the install test runs
# the directory's script with a temporary prefix.

function(velmora_install)
  set(private lib/velmora)
  if(TARGET velmora)
    install(TARGETS velmora RUNTIME DESTINATION ${private})
  endif()
  if(TARGET velmora_qt_module)
    install(TARGETS velmora_qt_module LIBRARY DESTINATION ${private})
  endif()
  file(GLOB language_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/languages/*.lng)
  install(FILES ${language_files} DESTINATION ${private})
  # Relative, so that the installed tree can be moved as a whole.
  install(CODE [[
    set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    message(STATUS "Installing: ${bin}/velmora -> ../lib/velmora/velmora")
    file(MAKE_DIRECTORY "${bin}")
    file(CREATE_LINK ../lib/velmora/velmora "${bin}/velmora" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${bin}/velmora")
  ]])
  set(data ${CMAKE_SOURCE_DIR}/data)
  install(FILES ${data}/velmora.desktop DESTINATION share/applications)
  install(FILES ${data}/velmora.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${data}/velmora.1 DESTINATION share/man/man1)
endfunction()

add_subdirectory(${CMAKE_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/install)

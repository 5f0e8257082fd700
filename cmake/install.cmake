# Installation: the program with its language files in a private directory, a link to it
# on the path, and what a desktop and a package manager look for:
#
#   PREFIX/lib/velmora/velmora, PREFIX/lib/velmora/Velmora.<CODE>.lng
#   PREFIX/lib/velmora/velmora-qt.so (the Qt display, loaded from beside the program)
#   PREFIX/bin/velmora -> ../lib/velmora/velmora
#   PREFIX/share/applications/velmora.desktop
#   PREFIX/share/metainfo/org.velmora.Velmora.metainfo.xml
#   PREFIX/share/icons/hicolor/scalable/apps/velmora.svg
#   PREFIX/share/icons/hicolor/<N>x<N>/apps/velmora.png, N in VELMORA_ICON_SIZES
#   PREFIX/share/man/man1/velmora.1.gz
#
# The program looks for its language files beside its own executable, which it finds
# through /proc/self/exe with the link resolved, so starting it through the link works.
# The rules run in a directory of their own (data/ built as install/), because only the
# top-level install script writes a manifest into the build tree; the install test runs
# the directory's script with a temporary prefix. The Debian package holds these files and
# what Debian asks of a package besides (scripts/package.sh).

# The sizes of the hicolor theme that desktops ask for most.
set(VELMORA_ICON_SIZES 16 22 24 32 48 64 128 256)

# The PNG icons are drawn from the SVG at build time, so the two never disagree; the
# manual page is compressed as Debian keeps it (gzip -9n: no name or time stamp, so the
# same page gives the same bytes).
function(velmora_install_data data generated)
  find_program(VELMORA_RSVG_CONVERT rsvg-convert)
  if(NOT VELMORA_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin; scripts/setup.sh "
                        "installs it) draws the PNG icons")
  endif()
  set(outputs)
  foreach(size IN LISTS VELMORA_ICON_SIZES)
    set(png ${generated}/icons/${size}x${size}/velmora.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}x${size}
        COMMAND ${VELMORA_RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
                ${data}/velmora.svg
        DEPENDS ${data}/velmora.svg VERBATIM)
    list(APPEND outputs ${png})
  endforeach()
  set(manual ${generated}/velmora.1.gz)
  add_custom_command(OUTPUT ${manual}
      COMMAND sh -c "gzip -9n -c \"$0\" >\"$1\"" ${data}/velmora.1 ${manual}
      DEPENDS ${data}/velmora.1 VERBATIM)
  list(APPEND outputs ${manual})
  add_custom_target(velmora_data ALL DEPENDS ${outputs})
endfunction()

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
  set(generated ${CMAKE_CURRENT_BINARY_DIR})
  velmora_install_data(${data} ${generated})
  install(FILES ${data}/velmora.desktop DESTINATION share/applications)
  install(FILES ${data}/org.velmora.Velmora.metainfo.xml DESTINATION share/metainfo)
  set(icons share/icons/hicolor)
  install(FILES ${data}/velmora.svg DESTINATION ${icons}/scalable/apps)
  foreach(size IN LISTS VELMORA_ICON_SIZES)
    install(FILES ${generated}/icons/${size}x${size}/velmora.png
            DESTINATION ${icons}/${size}x${size}/apps)
  endforeach()
  install(FILES ${generated}/velmora.1.gz DESTINATION share/man/man1)
endfunction()

add_subdirectory(${CMAKE_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/install)

// The factory the program looks up in velmora-qt.so.
#include "platform/drivers/qt/qtmodule.h"

#include "platform/drivers/qt/qtdriver.h"

extern "C" __attribute__((visibility("default"))) pm::Driver* VelmoraMakeQtDriver(int* argc,
                                                                                char** argv) {
  // Checked against the declared type, so that the loader's cast stays right.
  [[maybe_unused]] constexpr qtdriver::Factory checked = &VelmoraMakeQtDriver;
  return qtdriver::MakeQtDriver(*argc, argv).release();
}

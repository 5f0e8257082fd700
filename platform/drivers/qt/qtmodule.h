// The one entry of the Qt driver's loadable module, which the program opens from beside its
// own executable so that Qt is loaded only when its display is chosen.
#pragma once

namespace pm {
class Driver;
}

namespace qtdriver {

inline constexpr char ModuleFile[] = "velmora-qt.so";
inline constexpr char FactoryName[] = "VelmoraMakeQtDriver";

// As MakeQtDriver; the caller owns the driver given. `argc` must outlive it.
using Factory = pm::Driver* (*)(int* argc, char** argv);

}  // namespace qtdriver

// Reports the first frame Qt paints to the tool named by VELMORA_FIRST_FRAME_FD.
#pragma once

namespace qtdriver {

// Call once the QApplication exists; does nothing when the variable is unset.
void WatchFirstFrame();

}  // namespace qtdriver

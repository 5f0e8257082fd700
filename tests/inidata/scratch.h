// A temporary directory for one test, removed with everything in it afterwards.
#pragma once

#include "tests/common/temp_dir.h"

class ScratchDir : public testsupport::TempDir {
 public:
  ScratchDir() : TempDir("velmora-ini") {}
};

using testsupport::ReadBytes;
using testsupport::WriteBytes;

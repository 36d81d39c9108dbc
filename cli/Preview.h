#pragma once
// The command line's side of the shared preview, whose pictures are byte for byte the window's:
// the "Real Icon" picture (32 x 32, white, the extracted icon drawn at the top-left) written by
// `preview`, and the masked icon made from it, written by `save`.
#include "iconkit/Preview.h"

namespace cli {

using qzIcon::PreviewPicture;
using qzIcon::RealIconSize;

}  // namespace cli

#pragma once
// The program's own icon, compiled into the program: the 32 x 32 icon file with 256 colours that
// the build makes with the program's own writer, and the renderings of the same drawing at the
// other theme sizes, for title bars, task bars and docks that ask for more pixels.
#include <QIcon>
#include <QList>

namespace app::program_icon {

// The sizes of the renderings, the icon file's 32 included.
QList<int> Sizes();
QIcon Icon();

}  // namespace app::program_icon

#include "app/ProgramIcon.h"

#include <QString>

namespace app::program_icon {

QList<int> Sizes() { return {16, 32, 48, 64, 128, 256}; }

QIcon Icon() {
    QIcon icon(QStringLiteral(":/icons/quarvel.ico"));
    for (int size : Sizes())
        if (size != 32) icon.addFile(QStringLiteral(":/icons/quarvel-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace app::program_icon

#include "platform/shell/Shell.h"

#include "platform/formats/IconSelect.h"
#include "platform/shell/IconSources.h"

namespace platform {

int32_t ExtractIconCount(const std::string& path, const Limits& limits) {
    // A count reads a few headers and directory headers: positioned reads cost less here than
    // mapping the file and faulting its pages in.
    auto file = IconFile::open(path, IconFile::Access::Headers, limits);
    if (!file) return 0;
    const uint32_t count = (*file)->groupCount();
    return int32_t(count > uint32_t(INT32_MAX) ? uint32_t(INT32_MAX) : count);
}

TIcon ExtractIcon(const IconSource& source, uint32_t index, const Limits& limits) {
    const int width = IconMetrics::cx(), height = IconMetrics::cy();
    if (width < 1 || height < 1) return TIcon();
    auto group = source.group(index);
    if (!group) return TIcon();
    auto selected = selectAndDecode(group->images, width, height, Fit::Exact, limits);
    if (!selected || source.changed()) return TIcon();
    return TIcon(std::move(selected->image));
}

TIcon ExtractAssociatedIcon(const std::string& path, uint16_t& index, const Limits& limits) {
    auto file = IconFile::open(path, IconFile::Access::Mapped, limits);
    if (!file || !(*file)->source()) return TIcon();
    return ExtractIcon(*(*file)->source(), index, limits);
}

std::vector<IconGroupSummary> ListIcons(const IconSource& source, const std::string& path, const Limits& limits) {
    std::vector<IconGroupSummary> groups;
    const uint32_t count = source.groupCount();
    const uint32_t n = count < limits.maxDirectoryEntries ? count : limits.maxDirectoryEntries;
    for (uint32_t i = 0; i < n; ++i) {
        IconGroupSummary summary;
        auto group = source.group(i, true);
        if (source.kind() == IconFileKind::IconFile) {
            const size_t slash = path.find_last_of('/');
            summary.name = slash == std::string::npos ? path : path.substr(slash + 1);
        } else if (group) {
            summary.name = group->name.display();
        }
        if (group) {
            for (const IconImageRef& image : group->images) {
                // The image's own header where it can be read, else what the directory claims.
                IconEntrySummary entry{image.dirWidth(), image.dirHeight(), image.bitCount, false};
                if (image.bytes)
                    if (auto info = probeIconImage(*image.bytes, limits))
                        entry = {info->width, info->height, info->bitCount, info->png};
                summary.entries.push_back(entry);
            }
        }
        groups.push_back(std::move(summary));
    }
    // A file truncated while it was read lists as one that holds nothing.
    if (source.changed()) groups.clear();
    return groups;
}

std::vector<IconGroupSummary> ListIcons(const std::string& path, const Limits& limits) {
    auto file = IconFile::open(path, IconFile::Access::Mapped, limits);
    if (!file || !(*file)->source()) return {};
    return ListIcons(*(*file)->source(), path, limits);
}

}  // namespace platform

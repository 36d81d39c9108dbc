#include "platform/shell/Shell.h"

#include "platform/formats/IcoReader.h"
#include "platform/formats/IconDecoder.h"
#include "platform/graphics/Scale.h"
#include "platform/shell/IconSources.h"
#include "platform/system/FileView.h"

namespace platform {

Result<IconImage> iconAtSize(const IconSource& source, int width, int height, const Limits& limits) {
    std::vector<EntryCandidate> candidates;
    std::vector<const ByteReader*> images;
    for (const IconSlot& slot : source.slots) {
        if (!slot.bytes) continue;
        // The directory's size and depth are often wrong (0 bit counts, 0 for 256); the image's
        // own header decides.
        auto info = probeIconImage(*slot.bytes, limits);
        if (!info) continue;
        candidates.push_back({info->width, info->height, info->bitCount});
        images.push_back(&*slot.bytes);
    }
    std::string why = "no image of the icon could be read";
    while (!candidates.empty()) {
        const int chosen = chooseEntry(candidates, width, height);
        if (chosen < 0 || size_t(chosen) >= candidates.size()) break;
        auto image = decodeIconImage(*images[size_t(chosen)], limits);
        if (image) {
            if (image->width == width && image->height == height) return std::move(image).value();
            return scaleIconImage(*image, width, height);
        }
        why = image.error().what;
        candidates.erase(candidates.begin() + chosen);
        images.erase(images.begin() + chosen);
    }
    return fail(why);
}

int32_t ExtractIconCount(const std::string& path, const Limits& limits) {
    // A count reads a few headers and directory headers: positioned reads cost less here than
    // mapping the file and faulting its pages in.
    auto file = ByteSource::open(path);
    if (!file) return 0;
    auto count = countIcons(*file, detectIconFileKind(*file), limits);
    if (!count) return 0;
    return int32_t(*count > uint32_t(INT32_MAX) ? uint32_t(INT32_MAX) : *count);
}

TIcon ExtractAssociatedIcon(const std::string& path, uint16_t& index, const Limits& limits) {
    auto view = FileView::open(path);
    if (!view) return TIcon();
    const ByteSource file = ByteSource::mapped(view->reader());
    auto source = iconSource(file, detectIconFileKind(file), index, false, limits);
    if (!source) return TIcon();
    const int width = IconMetrics::cx(), height = IconMetrics::cy();
    if (width < 1 || height < 1) return TIcon();
    auto image = iconAtSize(*source, width, height, limits);
    if (!image) return TIcon();
    return TIcon(std::move(image).value());
}

std::vector<IconGroupSummary> ListIcons(const std::string& path, const Limits& limits) {
    std::vector<IconGroupSummary> groups;
    auto view = FileView::open(path);
    if (!view) return groups;
    const ByteSource file = ByteSource::mapped(view->reader());
    const IconFileKind kind = detectIconFileKind(file);
    auto count = countIcons(file, kind, limits);
    if (!count) return groups;
    const uint32_t n = *count < limits.maxDirectoryEntries ? *count : limits.maxDirectoryEntries;
    for (uint32_t i = 0; i < n; ++i) {
        IconGroupSummary group;
        auto source = iconSource(file, kind, i, true, limits);
        if (kind == IconFileKind::IconFile) {
            const size_t slash = path.find_last_of('/');
            group.name = slash == std::string::npos ? path : path.substr(slash + 1);
        } else if (source) {
            group.name = source->name;
        }
        if (source) {
            for (const IconSlot& slot : source->slots) {
                // The image's own header where it can be read, else what the directory claims.
                IconEntrySummary entry{slot.dirWidth, slot.dirHeight, slot.dirBitCount, false};
                if (slot.bytes)
                    if (auto info = probeIconImage(*slot.bytes, limits))
                        entry = {info->width, info->height, info->bitCount, info->png};
                group.entries.push_back(entry);
            }
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace platform

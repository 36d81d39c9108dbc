#include "platform/shell/IconSources.h"

#include "platform/formats/IcoReader.h"
#include "platform/shell/DosHeader.h"
#include "platform/shell/NeResources.h"
#include "platform/shell/PeResources.h"

namespace platform {

namespace {

constexpr uint64_t kGroupEntrySize = 14;

IconFileKind executableKind(const ByteSource& file) {
    auto lfanew = newHeaderOffset(file);
    if (!lfanew) return IconFileKind::None;
    auto pe = file.window(*lfanew, 4);
    if (pe && *pe->u32le(0) == 0x00004550) return IconFileKind::Pe;
    auto ne = file.window(*lfanew, 2);
    if (ne && *ne->u16le(0) == 0x454E) return IconFileKind::Ne;
    return IconFileKind::None;
}

int dimension(uint8_t v) { return v == 0 ? 256 : v; }

// Resolves each entry of an executable's group to its RT_ICON bytes; an entry whose image is
// missing keeps an empty slot, so the others still count.
template <typename Resources>
Result<IconSource> groupSource(const Resources& resources, uint32_t index, bool withName, const Limits& limits) {
    IconSource source;
    // The name is only for the listing; a broken one does not keep the icon from showing.
    if (withName)
        if (auto name = resources.groupName(index)) source.name = name->display();
    const ByteReader data = QZ_TRY(resources.groupData(index));
    const std::vector<GroupEntry> entries = QZ_TRY(readGroupDirectory(data, limits));
    source.slots.reserve(entries.size());
    for (const GroupEntry& e : entries) {
        IconSlot slot;
        slot.dirWidth = dimension(e.width);
        slot.dirHeight = dimension(e.height);
        slot.dirBitCount = e.bitCount;
        if (auto bytes = resources.iconData(e.iconId)) slot.bytes = *bytes;
        source.slots.push_back(slot);
    }
    return source;
}

}  // namespace

IconFileKind detectIconFileKind(const ByteSource& file) {
    auto start = file.window(0, file.size() < 0x40 ? file.size() : 0x40);
    if (!start) return IconFileKind::None;
    const ByteReader& head = *start;
    auto first = head.u16le(0);
    if (!first) return IconFileKind::None;
    if (*first == 0x5A4D) return executableKind(file);
    auto type = head.u16le(2);
    auto count = head.u16le(4);
    if (*first == 0 && type && *type == 1 && count && *count > 0) return IconFileKind::IconFile;
    return IconFileKind::None;
}

Result<std::vector<GroupEntry>> readGroupDirectory(const ByteReader& data, const Limits& limits) {
    if (QZ_TRY(data.u16le(0)) != 0 || QZ_TRY(data.u16le(2)) != 1) return fail("not an icon group");
    const uint16_t count = QZ_TRY(data.u16le(4));
    if (count == 0) return fail("icon group without entries");
    if (count > limits.maxIconEntries) return fail("icon group with " + std::to_string(count) + " entries");
    const ByteReader table = QZ_TRY(data.slice(6, count * kGroupEntrySize));
    std::vector<GroupEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = i * kGroupEntrySize;
        entries[i].width = QZ_TRY(table.u8(at));
        entries[i].height = QZ_TRY(table.u8(at + 1));
        entries[i].bitCount = QZ_TRY(table.u16le(at + 6));
        entries[i].iconId = QZ_TRY(table.u16le(at + 12));
    }
    return entries;
}

Result<uint32_t> countIcons(const ByteSource& file, IconFileKind kind, const Limits& limits) {
    switch (kind) {
        case IconFileKind::IconFile:
            return uint32_t(1);
        case IconFileKind::Pe: {
            const PeResources pe = QZ_TRY(PeResources::open(file, limits));
            return pe.groupCount();
        }
        case IconFileKind::Ne: {
            const NeResources ne = QZ_TRY(NeResources::open(file, limits));
            return ne.groupCount();
        }
        case IconFileKind::None:
            break;
    }
    return uint32_t(0);
}

Result<IconSource> iconSource(const ByteSource& source, IconFileKind kind, uint32_t index, bool withName,
                              const Limits& limits) {
    switch (kind) {
        case IconFileKind::IconFile: {
            if (index != 0) return fail("an icon file holds one icon");
            // Extraction hands in a mapped file, so this window is a slice, not a read.
            const ByteReader file = QZ_TRY(source.window(0, source.size()));
            const IcoDirectory dir = QZ_TRY(readIcoDirectory(file, limits));
            if (dir.type != 1) return fail("not an icon file");
            IconSource source;
            source.slots.reserve(dir.entries.size());
            for (const IcoEntry& e : dir.entries) {
                IconSlot slot;
                slot.dirWidth = dimension(e.width);
                slot.dirHeight = dimension(e.height);
                slot.dirBitCount = e.bitCount;
                if (e.bytesInRes <= limits.maxImageBytes)
                    if (auto bytes = file.slice(e.imageOffset, e.bytesInRes)) slot.bytes = *bytes;
                source.slots.push_back(slot);
            }
            return source;
        }
        case IconFileKind::Pe: {
            const PeResources pe = QZ_TRY(PeResources::open(source, limits));
            return groupSource(pe, index, withName, limits);
        }
        case IconFileKind::Ne: {
            const NeResources ne = QZ_TRY(NeResources::open(source, limits));
            return groupSource(ne, index, withName, limits);
        }
        case IconFileKind::None:
            break;
    }
    return fail("the file holds no icons");
}

}  // namespace platform

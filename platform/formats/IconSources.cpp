#include "platform/formats/IconSources.h"

#include <optional>

#include "platform/formats/IcoReader.h"
#include "platform/formats/DosHeader.h"
#include "platform/formats/NeResources.h"
#include "platform/formats/PeResources.h"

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

// An executable's icon groups: RT_GROUP_ICON directories whose entries name RT_ICON images by
// id. The walker is opened once and answers every group; an entry whose image is missing keeps
// an empty slot, so the others still count.
template <typename Resources, IconFileKind Kind>
class ExecutableSource final : public IconSource {
public:
    static Result<std::unique_ptr<IconSource>> open(const ByteSource& file, const Limits& limits) {
        Resources resources = QZ_TRY(Resources::open(file, limits));
        if constexpr (Kind == IconFileKind::Pe) {
            // A broken group directory makes the file hold no icons, as the shell's count says.
            const uint32_t count = QZ_TRY(resources.groupCount());
            return std::unique_ptr<IconSource>(new ExecutableSource(file, std::move(resources), count, limits));
        } else {
            const uint32_t count = resources.groupCount();
            return std::unique_ptr<IconSource>(new ExecutableSource(file, std::move(resources), count, limits));
        }
    }

    IconFileKind kind() const override { return Kind; }
    uint32_t groupCount() const override { return count_; }
    bool changed() const override { return file_.changed(); }

    IconGroup groupLabel(uint32_t index) const override {
        IconGroup group;
        if (auto name = resources_.groupName(index)) group.name = *name;
        // The language comes from the directory, so a group whose data cannot be read still
        // shows the language it is stored in.
        if constexpr (Kind == IconFileKind::Pe)
            if (auto language = resources_.groupLanguage(index)) group.language = *language;
        return group;
    }

    Result<IconGroup> group(uint32_t index, bool withName) const override {
        IconGroup group;
        if (withName)
            if (auto name = resources_.groupName(index)) group.name = *name;
        if constexpr (Kind == IconFileKind::Pe) {
            uint16_t language = 0;
            group.directory = QZ_TRY(resources_.groupData(index, &language));
            group.language = language;
        } else {
            group.directory = QZ_TRY(resources_.groupData(index));
        }
        group.images = QZ_TRY(readGroupDirectory(group.directory, limits_));
        // Where each image lies is known before any is read, so that images stored together
        // (as linkers store a group's) are read together.
        std::vector<std::optional<FileRange>> ranges(group.images.size());
        std::vector<FileRange> found;
        found.reserve(ranges.size());
        for (size_t i = 0; i < ranges.size(); ++i)
            if (auto range = resources_.iconRange(group.images[i].id)) found.push_back(*(ranges[i] = *range));
        file_.readTogether(found);
        for (size_t i = 0; i < ranges.size(); ++i)
            if (ranges[i])
                if (auto bytes = file_.window(*ranges[i], ByteSource::Read::Alone)) group.images[i].bytes = *bytes;
        return group;
    }

private:
    ExecutableSource(const ByteSource& file, Resources resources, uint32_t count, const Limits& limits)
        : IconSource(limits), file_(file), resources_(std::move(resources)), count_(count) {}
    const ByteSource& file_;
    Resources resources_;
    uint32_t count_ = 0;
};

// An icon file counts 1 on its header alone, as the shell's count does; its directory is read
// when the group is asked for, so a count never reads more than the header.
class IconFileSource final : public IconSource {
public:
    IconFileSource(const ByteSource& file, const Limits& limits) : IconSource(limits), file_(file) {}
    IconFileKind kind() const override { return IconFileKind::IconFile; }
    uint32_t groupCount() const override { return 1; }
    bool changed() const override { return file_.changed(); }
    Result<IconGroup> group(uint32_t index, bool withName) const override {
        if (index != 0) return fail("an icon file holds one icon");
        // One read of a small file; a larger one is mapped (past the read budget).
        const ByteReader bytes = QZ_TRY(file_.window(0, file_.size()));
        const IcoSource ico = QZ_TRY(IcoSource::open(bytes, limits_));
        return ico.group(0, withName);
    }

private:
    const ByteSource& file_;
};

using PeSource = ExecutableSource<PeResources, IconFileKind::Pe>;
using NeSource = ExecutableSource<NeResources, IconFileKind::Ne>;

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

Result<std::vector<IconImageRef>> readGroupDirectory(const ByteReader& data, const Limits& limits) {
    if (QZ_TRY(data.u16le(0)) != 0 || QZ_TRY(data.u16le(2)) != 1) return fail("not an icon group");
    const uint16_t count = QZ_TRY(data.u16le(4));
    if (count == 0) return fail("icon group without entries");
    if (count > limits.maxIconEntries) return fail("icon group with " + std::to_string(count) + " entries");
    const ByteReader table = QZ_TRY(data.slice(6, count * kGroupEntrySize));
    std::vector<IconImageRef> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = i * kGroupEntrySize;
        entries[i].width = QZ_TRY(table.u8(at));
        entries[i].height = QZ_TRY(table.u8(at + 1));
        entries[i].colourCount = QZ_TRY(table.u8(at + 2));
        entries[i].planes = QZ_TRY(table.u16le(at + 4));
        entries[i].bitCount = QZ_TRY(table.u16le(at + 6));
        entries[i].bytesInRes = QZ_TRY(table.u32le(at + 8));
        entries[i].id = QZ_TRY(table.u16le(at + 12));
    }
    return entries;
}

Result<std::unique_ptr<IconSource>> openIconSource(const ByteSource& file, const Limits& limits) {
    switch (detectIconFileKind(file)) {
        case IconFileKind::IconFile: return std::unique_ptr<IconSource>(new IconFileSource(file, limits));
        case IconFileKind::Pe: return PeSource::open(file, limits);
        case IconFileKind::Ne: return NeSource::open(file, limits);
        case IconFileKind::None: break;
    }
    return fail("the file holds no icons");
}

Result<std::unique_ptr<IconFile>> IconFile::open(const std::string& path, Access access, const Limits& limits) {
    std::unique_ptr<IconFile> file(new IconFile);
    if (access == Access::Mapped) {
        file->view_ = QZ_TRY(FileView::open(path));
        file->bytes_ = std::make_unique<ByteSource>(ByteSource::mapped(file->view_.reader(), &file->view_));
    } else {
        file->bytes_ = std::make_unique<ByteSource>(QZ_TRY(ByteSource::open(path)));
    }
    if (auto source = openIconSource(*file->bytes_, limits)) file->source_ = std::move(source).value();
    return file;
}

}  // namespace platform

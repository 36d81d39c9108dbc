/*
 * Encodes a bitmap through qzIcon and writes the bytes to a file; an encoding error is thrown
 * before the stream is created, so the target is not touched.
 */
#include "cli/Png.h"

#include "iconkit/PngOutput.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"

namespace quarvel_cli {

platform::Result<std::string> EncodePng(const platform::TBitmap& bitmap) { return qzIcon::EncodeBitmapPng(bitmap); }

void SavePngFile(const platform::TBitmap& bitmap, const std::string& fileName) {
    auto png = EncodePng(bitmap);
    if (!png.ok()) throw platform::Exception(png.error().what);
    platform::TFileStream stream(fileName, platform::fmCreate);
    stream.Write(png->data(), png->size());
    stream.Commit();
}

}  // namespace quarvel_cli

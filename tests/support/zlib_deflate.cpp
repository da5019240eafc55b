#include "support/zlib_deflate.h"

namespace trovek {

std::optional<std::string> zlibDeflated(std::string_view data, const DeflateSettings& settings) {
    z_stream stream{};
    if (deflateInit2(&stream, settings.level, Z_DEFLATED, settings.windowBits, 8, settings.strategy) != Z_OK)
        return std::nullopt;
    if (!settings.dictionary.empty())
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(settings.dictionary.data()),
                             static_cast<uInt>(settings.dictionary.size()));
    // Room for a flush's marker past the bound of the data itself.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, settings.flush);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != (settings.flush == Z_FINISH ? Z_STREAM_END : Z_OK)) return std::nullopt;
    return out;
}

}  // namespace trovek

/*
 * Turns a saved job into a PNG file and a text summary. preview_file feeds the job to a Decoder in
 * blocks, renders it through preview_png, writes the file and adds preview_notes to the decoder's
 * summary. The outcome is handed back through *summary or *error, one of which is set.
 */
#include "preview.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

std::vector<uint8_t> preview_png(const Decoder& d, unsigned paperDots, RenderReport* report) {
    RenderOptions o;
    o.paper = paperDots;
    o.encoder = symbol_encoder();
    return encode_png(render(d, o, report));
}

std::string preview_notes(const RenderReport& r, const std::string& pngPath) {
    std::string s = "  preview: " + pngPath + "\n";
    if (r.outlined)
        s += "  (" + std::to_string(r.outlined) +
             " barcode(s) and 2-D code(s) drawn as outlines: this build has no encoder; posio-preview of the "
             "native build draws them)\n";
    for (const std::string& n : r.notes) s += "  " + n + "\n";
    return s;
}

bool preview_file(const std::string& jobPath, const std::string& pngPath, unsigned paperDots,
                  std::string* summary, std::string* error) {
    FILE* in = std::fopen(jobPath.c_str(), "rb");
    if (!in) {
        *error = "cannot open the job '" + jobPath + "': " + std::strerror(errno);
        return false;
    }
    Decoder d;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) d.feed(buf, n);
    // fread returns 0 both at the end and on an error, so the stream is asked before it is closed.
    const bool readFailed = std::ferror(in);
    std::fclose(in);
    if (readFailed) {
        *error = "reading the job '" + jobPath + "' failed";
        return false;
    }
    d.finish();
    RenderReport report;
    const std::vector<uint8_t> png = preview_png(d, paperDots, &report);
    // The output is opened only once there is a PNG, so a failed encoding leaves an existing file
    // untouched.
    FILE* out = png.empty() ? nullptr : std::fopen(pngPath.c_str(), "wb");
    if (!out) {
        *error = png.empty() ? "the preview could not be encoded"
                             : "cannot write '" + pngPath + "': " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    // fclose flushes buffered data and can fail by itself, so it counts as part of the write.
    if (std::fclose(out) != 0 || !written) {
        std::remove(pngPath.c_str());
        *error = "writing '" + pngPath + "' failed";
        return false;
    }
    *summary = d.summary() + preview_notes(report, pngPath);
    return true;
}

}  // namespace sim

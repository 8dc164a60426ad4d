// QR codes from the bundled encoder at level M exactly (never raised), a text holding a NUL
// encoded as raw bytes; the module matrix, and the half-block drawing with the light modules
// inked so that it reads on a dark terminal.

#include "qv-agents/qr.h"

#include <qrcodegen.hpp>

#include <cstdint>
#include <stdexcept>

namespace qv::agents {

namespace {

qv::base::Result<qrcodegen::QrCode> encode(std::string_view text) {
    try {
        // The bytes go in as they are: a NUL inside the text must not end it, which the
        // encoder's C-string entry points would do.
        std::vector<qrcodegen::QrSegment> segments;
        if (text.find('\0') == std::string_view::npos) {
            segments = qrcodegen::QrSegment::makeSegments(std::string(text).c_str());
        } else {
            std::vector<std::uint8_t> bytes(text.begin(), text.end());
            segments.push_back(qrcodegen::QrSegment::makeBytes(bytes));
        }
        // Level M exactly: the encoder would otherwise raise the level when the data
        // leaves room in the chosen version.
        return qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM,
                                                 qrcodegen::QrCode::MIN_VERSION,
                                                 qrcodegen::QrCode::MAX_VERSION, -1, false);
    } catch (const qrcodegen::data_too_long&) {
        return qv::base::fail("cannot make a QR code: data too long");
    } catch (const std::exception& e) {
        return qv::base::fail(std::string("cannot make a QR code: ") + e.what());
    }
}

}  // namespace

qv::base::Result<QrModules> qr_modules(std::string_view text) {
    auto code = encode(text);
    if (!code) return std::unexpected(code.error());
    int w = code->getSize();
    QrModules rows(static_cast<std::size_t>(w), std::vector<bool>(static_cast<std::size_t>(w)));
    for (int y = 0; y < w; ++y) {
        for (int x = 0; x < w; ++x)
            rows[y][x] = code->getModule(x, y);
    }
    return rows;
}

qv::base::Result<std::string> render_qr_text(std::string_view text) {
    auto code = encode(text);
    if (!code) return std::unexpected(code.error());
    const int w = code->getSize();
    const int padded = w + 4;
    auto dark = [&](int row, int col) {
        int y = row - 2;
        int x = col - 2;
        return y >= 0 && y < w && x >= 0 && x < w && code->getModule(x, y);
    };
    std::string out;
    for (int row = 0; row < padded; row += 2) {
        for (int col = 0; col < padded; ++col) {
            bool upper = dark(row, col);
            bool lower = dark(row + 1, col);  // below the square on the last line: light
            if (!upper && !lower) {
                out += "\u2588";
            } else if (!upper) {
                out += "\u2580";
            } else if (!lower) {
                out += "\u2584";
            } else {
                out += ' ';
            }
        }
        out += '\n';
    }
    return out;
}

}  // namespace qv::agents

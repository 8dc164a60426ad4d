// The system's text parameters read once from DirectWrite.

#include "vela/log.h"
#include "vela/windows/text_rendering_params.h"
#include "win_error.h"

#include <dwrite_3.h>
#include <wrl/client.h>

#include <cstdlib>
#include <mutex>

namespace vela {

namespace {

// Reads gamma, contrast and pixel order from DirectWrite on first use and serves the stored values
// afterwards. There is no error for a caller to handle: a failed step goes to stop, which logs it,
// flushes the log so that the message survives, and aborts the process.
[[noreturn]] void stop(const Error& error) {
    log_error("vela_windows::directx_renderer", error);
    log_flush();
    std::abort();
}

TextRenderingParams read_text_rendering_params() {
    Microsoft::WRL::ComPtr<IDWriteFactory5> factory;
    HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory5),
                                     reinterpret_cast<IUnknown**>(factory.GetAddressOf()));
    if (FAILED(hr)) stop(hresult_error(hr).context("Creating DirectWrite factory"));
    Microsoft::WRL::ComPtr<IDWriteRenderingParams> params;
    hr = factory->CreateRenderingParams(&params);
    if (FAILED(hr)) stop(hresult_error(hr).context("Creating DirectWrite rendering parameters"));
    Microsoft::WRL::ComPtr<IDWriteRenderingParams1> params1;
    // The grayscale contrast is available only from the extended interface, so the basic object is
    // queried for it.
    hr = params.As(&params1);
    if (FAILED(hr)) stop(hresult_error(hr).context("Creating DirectWrite rendering parameters"));
    TextRenderingParams result;
    result.gamma_ratios = gamma_ratios(params1->GetGamma());
    result.grayscale_enhanced_contrast = params1->GetGrayscaleEnhancedContrast();
    result.subpixel_enhanced_contrast = params1->GetEnhancedContrast();
    // Only BGR sets the flag. RGB and flat geometry, which has no subpixel order, both give false.
    result.is_bgr = params1->GetPixelGeometry() == DWRITE_PIXEL_GEOMETRY_BGR;
    return result;
}

}  // namespace

// The reference stays valid for the rest of the process. Initialisation is thread-safe, and a
// later change to the system's text settings is not picked up.
const TextRenderingParams& text_rendering_params() {
    static const TextRenderingParams params = read_text_rendering_params();
    return params;
}

}  // namespace vela

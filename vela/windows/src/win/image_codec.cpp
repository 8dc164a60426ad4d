// Images decoded and encoded through the system's codec.

#include "vela/windows/image_codec.h"

#include "vela/windows/clipboard_rules.h"
#include "win_error.h"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <string>

namespace vela {

namespace {

// Releases a COM pointer when it goes.
// The calling thread in a COM apartment for the scope: the main thread already is one,
// then this only counts up and down.
struct ComApartment {
    bool entered = false;
    // S_FALSE, for a thread already initialised in this mode, counts as success and must be
    // balanced too. If the thread already belongs to a multithreaded apartment, the call fails,
    // the thread stays as it is and the destructor does nothing.
    ComApartment() { entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    ~ComApartment() {
        if (entered) CoUninitialize();
    }
};

// The pointers refer to constants that last as long as the program. A format listed here can still
// fail later, when the system has no codec installed to decode or encode it.
Result<const GUID*> container_format(ImageFormat format) {
    switch (format) {
        case ImageFormat::png:
            return &GUID_ContainerFormatPng;
        case ImageFormat::jpeg:
            return &GUID_ContainerFormatJpeg;
        case ImageFormat::webp:
            return &GUID_ContainerFormatWebp;
        case ImageFormat::gif:
            return &GUID_ContainerFormatGif;
        case ImageFormat::bmp:
            return &GUID_ContainerFormatBmp;
        case ImageFormat::tiff:
            return &GUID_ContainerFormatTiff;
        default:
            return fail("the image codec has no such format");
    }
}

// Adds to the system's error the step that was under way, since the same HRESULT can come from
// several calls.
Result<void> check(HRESULT hr, const char* what) {
    if (FAILED(hr)) return fail(hresult_error(hr).context(what));
    return {};
}

// COM must already be initialised on the thread, so both callers create their ComApartment first.
Result<void> make_factory(Microsoft::WRL::ComPtr<IWICImagingFactory>& factory) {
    return check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(factory.GetAddressOf())),
                 "creating the imaging factory");
}

}  // namespace

// Chains WIC objects, from stream to decoder to first frame to converter, and pulls the pixels
// through them in the final CopyPixels. The stream refers to the caller's bytes without copying
// them, so they must stay valid and unchanged until this returns.
Result<DecodedImage> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes,
                                  std::uint64_t limit) {
    auto container = container_format(format);
    if (!container) return fail(std::move(container.error()));
    // The stream takes its length as a 32-bit DWORD; a larger size would be cut short by the cast
    // below.
    if (bytes.size() > 0xFFFFFFFFull) return fail("the image is too large");
    // Declared before the COM pointers so that it is destroyed after them: releasing an interface
    // once CoUninitialize has run is not allowed.
    ComApartment apartment;
    Microsoft::WRL::ComPtr<IWICImagingFactory> factory;
    if (auto made = make_factory(factory); !made) return fail(std::move(made.error()));
    Microsoft::WRL::ComPtr<IWICStream> stream;
    if (auto r = check(factory->CreateStream(stream.GetAddressOf()), "creating a stream"); !r)
        return fail(r.error());
    // WIC only reads the memory it is given here.
    if (auto r = check(
            stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
            "reading the image bytes");
        !r)
        return fail(r.error());
    Microsoft::WRL::ComPtr<IWICBitmapDecoder> decoder;
    // The decoder is picked by the format the caller names, not by looking at the content, so
    // bytes of another format fail when the decoder is initialised.
    if (auto r = check(factory->CreateDecoder(**container, nullptr, decoder.GetAddressOf()),
                       "creating the decoder");
        !r)
        return fail(r.error());
    if (auto r =
            check(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand), "reading the image");
        !r)
        return fail(r.error());
    Microsoft::WRL::ComPtr<IWICBitmapFrameDecode> frame;
    // Only frame 0 is decoded: an animated GIF or a TIFF of several pages yields its first
    // picture.
    if (auto r = check(decoder->GetFrame(0, frame.GetAddressOf()), "reading the first frame"); !r)
        return fail(r.error());
    UINT width = 0, height = 0;
    if (auto r = check(frame->GetSize(&width, &height), "reading the image size"); !r) return fail(r.error());
    // The size and the caller's limit are checked before the pixel buffer exists, so a small file
    // that declares huge dimensions is turned down without the allocation.
    auto size = decoded_image_bytes(width, height, limit);
    if (!size) return fail(std::move(size.error()));
    std::uint64_t needed = *size;
    Microsoft::WRL::ComPtr<IWICFormatConverter> converter;
    if (auto r =
            check(factory->CreateFormatConverter(converter.GetAddressOf()), "creating the pixel converter");
        !r)
        return fail(r.error());
    // Whatever the file stores, the result is four bytes per pixel in the order blue, green, red,
    // alpha, with the colours not multiplied by alpha.
    if (auto r =
            check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                        nullptr, 0.0, WICBitmapPaletteTypeCustom),
                  "converting the pixels");
        !r)
        return fail(r.error());
    DecodedImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(needed))};
    // The null rectangle asks for the whole image. Rows follow each other without padding: 100 x
    // 50 pixels have a stride of 400 and fill 20000 bytes.
    if (auto r =
            check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(needed), image.bgra.data()),
                  "reading the pixels");
        !r)
        return fail(r.error());
    return image;
}

// Writes the image as a single frame into a growing memory stream, then copies the finished bytes
// out. WIC fixes the order: encoder, frame, size, pixel format, pixels, then the two commits.
Result<std::vector<std::uint8_t>> encode_image(ImageFormat format, const DecodedImage& image) {
    auto container = container_format(format);
    if (!container) return fail(std::move(container.error()));
    // The product is taken in 64 bits, since 65536 x 65536 x 4 would wrap to 0 in 32. The test
    // also guarantees that WIC reads no further than the vector when it is given the stride and
    // size below.
    if (image.bgra.size() != std::uint64_t{image.width} * image.height * 4)
        return fail("the pixels do not match the image size");
    ComApartment apartment;
    Microsoft::WRL::ComPtr<IWICImagingFactory> factory;
    if (auto made = make_factory(factory); !made) return fail(std::move(made.error()));
    Microsoft::WRL::ComPtr<IStream> stream;
    // TRUE ties the memory block to the stream: it grows as the encoder writes and is freed with
    // the stream's last reference.
    if (auto r =
            check(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()), "creating a memory stream");
        !r)
        return fail(r.error());
    Microsoft::WRL::ComPtr<IWICBitmapEncoder> encoder;
    if (auto r = check(factory->CreateEncoder(**container, nullptr, encoder.GetAddressOf()),
                       "creating the encoder");
        !r)
        return fail(r.error());
    if (auto r = check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "starting the encoder");
        !r)
        return fail(r.error());
    Microsoft::WRL::ComPtr<IWICBitmapFrameEncode> frame;
    if (auto r = check(encoder->CreateNewFrame(frame.GetAddressOf(), nullptr), "creating a frame"); !r)
        return fail(r.error());
    if (auto r = check(frame->Initialize(nullptr), "starting the frame"); !r) return fail(r.error());
    if (auto r = check(frame->SetSize(image.width, image.height), "setting the image size"); !r)
        return fail(r.error());
    // Passed in as the wish and overwritten with the format the encoder will really take, so it
    // cannot be a constant and has to be compared afterwards.
    WICPixelFormatGUID pixel_format = GUID_WICPixelFormat32bppBGRA;
    if (auto r = check(frame->SetPixelFormat(&pixel_format), "setting the pixel format"); !r)
        return fail(r.error());
    // The encoder may answer with a format of its own (JPEG has no alpha): the pixels
    // then go through a converter.
    Microsoft::WRL::ComPtr<IWICBitmap> bitmap;
    if (auto r = check(
            factory->CreateBitmapFromMemory(image.width, image.height, GUID_WICPixelFormat32bppBGRA,
                                            image.width * 4, static_cast<UINT>(image.bgra.size()),
                                            const_cast<BYTE*>(image.bgra.data()), bitmap.GetAddressOf()),
            "wrapping the pixels");
        !r)
        return fail(r.error());
    // WriteSource gets the bitmap directly only when the formats agree; otherwise the converter
    // produces the encoder's format while the frame pulls rows from it.
    if (IsEqualGUID(pixel_format, GUID_WICPixelFormat32bppBGRA)) {
        if (auto r = check(frame->WriteSource(bitmap.Get(), nullptr), "writing the pixels"); !r)
            return fail(r.error());
    } else {
        Microsoft::WRL::ComPtr<IWICFormatConverter> converter;
        if (auto r = check(factory->CreateFormatConverter(converter.GetAddressOf()),
                           "creating the pixel converter");
            !r)
            return fail(r.error());
        if (auto r = check(converter->Initialize(bitmap.Get(), pixel_format, WICBitmapDitherTypeNone, nullptr,
                                                 0.0, WICBitmapPaletteTypeMedianCut),
                           "converting the pixels");
            !r)
            return fail(r.error());
        if (auto r = check(frame->WriteSource(converter.Get(), nullptr), "writing the pixels"); !r)
            return fail(r.error());
    }
    // The frame must be committed before the encoder; only after both is the image complete in the
    // stream.
    if (auto r = check(frame->Commit(), "finishing the frame"); !r) return fail(r.error());
    if (auto r = check(encoder->Commit(), "finishing the image"); !r) return fail(r.error());
    LARGE_INTEGER zero{};
    ULARGE_INTEGER size{};
    // Moving by zero from the current position changes nothing and reports that position, which is
    // taken as the image's length. The block itself may be larger, because it grows in steps.
    if (auto r = check(stream->Seek(zero, STREAM_SEEK_CUR, &size), "measuring the image"); !r)
        return fail(r.error());
    HGLOBAL memory = nullptr;
    // The handle still belongs to the stream, so it is not freed here.
    if (auto r = check(GetHGlobalFromStream(stream.Get(), &memory), "reading the image"); !r)
        return fail(r.error());
    const void* data = GlobalLock(memory);
    if (!data) return fail(last_error().context("reading the image"));
    // The bytes are copied while the block is locked, because the stream frees it when this
    // function returns.
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                    static_cast<const std::uint8_t*>(data) + size.QuadPart);
    GlobalUnlock(memory);
    return bytes;
}

}  // namespace vela

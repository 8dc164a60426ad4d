// The clipboard deliverer: the paste setup is made for the paste method asked for and
// kept until another method is asked for.

#include "dictation/dictation_deliverer.h"

namespace qv::shell {

ClipboardDeliverer::ClipboardDeliverer(PasteSetupFactory make_setup)
    : make_setup_(make_setup ? std::move(make_setup) : PasteSetupFactory(dictation::new_paste_setup)) {}

base::Result<dictation::Delivered> ClipboardDeliverer::deliver(const std::string& text,
                                                               const dictation::DeliverOptions& options) {
    std::shared_ptr<const dictation::PasteSetup> setup;
    {
        auto cache = cache_.lock();
        if (cache.poisoned()) return base::fail("delivery lock poisoned");
        if (cache->method != options.paste_method || !cache->setup) {
            cache->setup = std::make_shared<const dictation::PasteSetup>(make_setup_(options.paste_method));
            cache->method = options.paste_method;
        }
        setup = cache->setup;
    }
    return dictation::paste_via_clipboard(*setup, text, options);
}

}  // namespace qv::shell

// The reasons of plain-language requests: words and phrases in several languages, any case,
// deletion judged first, and words that only look alike left alone.

#include "qv-agents/sensitive.h"

#include <gtest/gtest.h>

using namespace qv::agents;

TEST(RequestWords, ReasonsByWordsAndPhrases) {
    struct Case {
        std::string_view text;
        Reason reason;
    };
    const Case cases[] = {
        {"Delete the old logs", reasons::delete_data},
        {"please move-to-trash everything", std::nullopt},        // the phrase needs its spaces
        {"Buy it and delete the receipt", reasons::delete_data},  // deletion is tested first
        {"L\u00f6schen Sie die Datei", reasons::delete_data},
        {"EMPTY TRASH now", reasons::delete_data},
        {"supprimer le fichier", reasons::delete_data},
        {"vaciar la papelera de reciclaje", reasons::delete_data},
        {"deleted files", std::nullopt},
        {"send the report", reasons::mail},
        {"the sender is away", std::nullopt},
        {"reply-all", reasons::mail},
        {"R\u00c9PONDRE \u00e0 tous", reasons::mail},
        {"jetzt VER\u00d6FFENTLICHEN", reasons::mail},
        {"open the composer", reasons::mail},  // phrases match inside words
        {"place your order", reasons::money},
        {"subscribe to the plan", reasons::money},
        {"pay-as-you-go", reasons::money},
        {"payment due", std::nullopt},
        {"Passer commande", reasons::money},
        {"jetzt kaufen", reasons::money},
        {"enter your password", reasons::admin},
        {"Enter the PASSWORD", reasons::admin},
        {"password", std::nullopt},
        {"ask the administrators", reasons::admin},
        {"sudo make me a sandwich", reasons::admin},
        {"", std::nullopt},
        {"?! ... --", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_request_words(c.text), c.reason) << c.text;
}

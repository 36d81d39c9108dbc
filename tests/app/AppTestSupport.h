#pragma once
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"

struct ShownMessage {
    std::string title;
    std::string text;
    QString boxText;                       // what the box was given to show
    Qt::TextFormat format = Qt::AutoText;  // how the box would render it
};
extern std::vector<ShownMessage> gShownMessages;

// What the tests' interceptor keeps of a message the application would show.
inline void recordMessage(const std::string& title, const std::string& text, const QMessageBox& box) {
    gShownMessages.push_back({title, text, box.text(), box.textFormat()});
}

inline std::string appFixture(const std::string& name) { return std::string(QUARVEL_APP_FIXTURE_DIR) + "/" + name; }

// A form as the program creates it: the controls exist, FormCreate has run.
struct StartedForm {
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
    StartedForm() {
        gShownMessages.clear();
        Unit1::Form1 = form.get();
        form->FormCreate(form.get());
    }
    ~StartedForm() {
        TFileDialog::SetAnswer(nullptr);
        Unit1::Form1 = nullptr;
    }
    TForm1* operator->() { return form.get(); }
};

// The pixels of "Real Icon", and what "256 Mode" shows over white.
inline std::vector<uint32_t> realIconPixels(TForm1& form) {
    const auto* bitmap = dynamic_cast<const platform::TBitmap*>(form.img->Picture().Graphic());
    return bitmap ? bitmap->Pixels() : std::vector<uint32_t>{};
}
inline QImage mode256Image(TForm1& form) { return form.bangsat->Rendered(Qt::white); }
inline bool allWhite(const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels)
        if (p != platform::clWhite) return false;
    return !pixels.empty();
}

#pragma once
// The file dialogs, behind a small interface so that tests can confirm or cancel them.
#include <functional>
#include <memory>
#include <string>

class QWidget;

class TFileDialog {
public:
    enum class Kind { Open, Save };
    TFileDialog(Kind kind, std::string filter, std::string defaultExt = {});
    virtual ~TFileDialog() = default;

    // Shows the dialog modally: true when the user confirmed a name (then FileName holds the
    // full path, with DefaultExt appended to a name typed without an extension, and FilterIndex
    // the entry chosen, both offered again next time).
    bool Execute(QWidget* parent);

    Kind kind;
    std::string Filter;      // "Description|pattern|Description|pattern..."
    std::string DefaultExt;  // without the dot
    int FilterIndex = 1;     // 1-based
    std::string FileName;

    // Tests answer the dialog: given the dialog, return false to cancel, or set FileName (and
    // FilterIndex) and return true. The default shows a real dialog.
    using Answer = std::function<bool(TFileDialog& dialog)>;
    static void SetAnswer(Answer answer);

    // The name filters of the dialog for Qt ("Icon File (*.ico)"; "*.*" matches every file).
    static std::string QtFilters(const std::string& filter, int& count);
    // Appends "." + DefaultExt where the name's last part has no extension.
    static std::string WithDefaultExtension(const std::string& path, const std::string& ext);
};

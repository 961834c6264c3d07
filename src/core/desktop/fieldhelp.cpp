/*
 * Maps a window name and the names on its focus chain to a help anchor. A static table, keyed by
 * window name, holds each window's control anchors and a fallback anchor. fieldHelpFor walks the
 * chain innermost first and returns the first control the window lists. If no control matches, it
 * returns the window's fallback. An unknown window gets an empty anchor, which means the contents
 * page.
 */
#include "desktop/fieldhelp.h"

#include <QHash>

namespace {

// One window's entries. Lookups are made per window, so a control name such as "ButtonOK" can
// carry a different anchor in each window.
struct WindowTopics {
    QHash<QString, QString> controls; // control name -> anchor
    QString fallback;                 // empty: contents page
};

// The table is built once, on the first call, as a function-local static, and every caller shares
// it afterwards.
const QHash<QString, WindowTopics>& topics() {
    static const QHash<QString, WindowTopics> table = {
        {"Form1",
         {{{"PanelImage", "#Form1Image"},
           {"Image1", "#Form1Image"},
           {"ListBoxJPG", "#Form1ListBoxJPG"},
           {"ListBoxXXX", "#Form1ListBoxXXX"},
           {"ButtonScanThread", "#Form1ButtonScanThread"},
           {"ButtonClear", "#Form1ButtonClear"},
           {"ButtonRemove", "#Form1ButtonRemove"}},
          "#Form1"}},
        {"FormPassword",
         {{{"EditPassword", "#FormPasswordPassword"},
           {"EditPasswordConfirm", "#FormPasswordPasswordConfirm"}},
          QString()}},
        {"FormFileOptions",
         {{{"Scale", "#FormFileOptionsScale"},
           {"PixelFormat", "#FormFileOptionsPixelFormat"},
           {"ColorSpace", "#FormFileOptionsColorSpace"},
           {"Performance", "#FormFileOptionsPerformance"},
           {"cbIncrementalDisplay", "#FormFileOptionscbIncrementalDisplay"},
           {"cbProgressiveDisplay", "#FormFileOptionscbProgressiveDisplay"},
           {"cbProgressiveEncoding", "#FormFileOptionscbProgressiveEncoding"},
           {"cbProportional", "#FormFileOptionscbProportional"},
           {"cbStretchToFit", "#FormFileOptionscbStretchToFit"},
           {"ButtonOK", "#FormFileOptionsButtonOK"},
           {"ButtonCancel", "#FormFileOptionsButtonCancel"}},
          "#FormFileOptions"}},
        {"FormFileProperty",
         {{{"EditImageFileName", "#FormFilePropertyFileName"},
           {"EditImageWidth", "#FormFilePropertyWidth"},
           {"EditImageHeight", "#FormFilePropertyHeight"},
           {"EditImageSize", "#FormFilePropertySize"},
           {"ButtonOK", "#FormFilePropertyButtonOK"}},
          "#FormFileProperty"}},
        {"FileScanForm",
         {{{"DriveComboBox", "#FileScanFormDriveComboBox"},
           {"DirectoryListBox", "#FileScanFormDirectoryListBox"},
           {"CheckBoxIncludeSubdirectory", "#FileScanFormCheckBoxIncludeSubdirectory"},
           {"Memo", "#FileScanFormMemo"},
           {"RadioGroupFileExt", "#FileScanFormRadioGroupFileExt"},
           {"ButtonClose", "#FileScanFormButtonClose"}},
          QString()}},
    };
    return table;
}

} // namespace

// Example: "Form1" with chain {"Image1", "PanelImage", "Form1"} gives "#Form1Image" from "Image1".
// "Form1" with chain {"Form1"} matches no control and gives the fallback "#Form1". "FormPassword"
// with an empty chain gives its empty fallback, which is the contents page.
FieldHelp fieldHelpFor(const QString& dialogName, const QStringList& focusChain) {
    const auto window = topics().constFind(dialogName);
    if (window == topics().constEnd())
        return {};
    // The first match wins, so a listed control beats a listed panel that contains it.
    for (const QString& name : focusChain) {
        const auto control = window->controls.constFind(name);
        if (control != window->controls.constEnd())
            return {*control};
    }
    return {window->fallback};
}

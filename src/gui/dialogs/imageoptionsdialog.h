#pragma once

#include "settings/mainstate.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class MainWindow;

// The image options dialog: mirrors the nine image options of the main
// window. Every change applies at once to the picture in the image view; OK
// also stores all nine. Cancel, Esc and the close box put back the options as
// they were when the dialog opened. Modeless; each use makes a new one.
class ImageOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImageOptionsDialog(MainWindow* form);

    // Fills the controls from the main window's image options.
    void initialise();
    void scaleChosen();
    void pixelFormatChosen();
    void colorSpaceChosen();
    void performanceChosen();
    void progressiveDisplayToggled();
    void progressiveEncodingToggled();
    void proportionalToggled();
    void stretchToFitToggled();
    void incrementalDisplayToggled();
    void okClicked();
    void cancelClicked();
    // Applies the lists and the progressive-display box to the picture, and
    // the incremental-display box to the picture control.
    void applyImageOptions();

    // The image options as they were when the dialog opened.
    const ImageOptions& optionsAtOpen() const { return m_atOpen; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    ImageOptions& options();
    bool pictureIsJpeg() const;
    void putBackOptionsAtOpen();

    MainWindow* m_form;
    ImageOptions m_atOpen;
    QComboBox* m_scale = nullptr;
    QComboBox* m_pixelFormat = nullptr;
    QComboBox* m_colorSpace = nullptr;
    QComboBox* m_performance = nullptr;
    QCheckBox* m_progressiveDisplay = nullptr;
    QCheckBox* m_progressiveEncoding = nullptr;
    QCheckBox* m_proportional = nullptr;
    QCheckBox* m_stretchToFit = nullptr;
    QCheckBox* m_incrementalDisplay = nullptr;
    QPushButton* m_buttonOK = nullptr;
    QPushButton* m_buttonCancel = nullptr;
};

#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TForm1;

// The image properties dialog: the path, the picture's measured width and
// height and the file's size, filled once when it opens. Modeless and
// read-only; each use makes a new one.
class TFormFileProperty : public QDialog {
    Q_OBJECT
public:
    explicit TFormFileProperty(TForm1* form);

    // The size of a file in bytes, or -1 when it cannot be opened.
    static qint64 GetFileInfo(const QString& path);

    // Fills the four fields.
    void FormCreate();
    void ButtonOKClick();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TForm1* m_form;
    QLineEdit* m_fileName = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_size = nullptr;
    QPushButton* m_buttonOK = nullptr;
};

#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class MainWindow;

// The image properties dialog: the path, the picture's measured width and
// height and the file's size, filled once when it opens. Modeless and
// read-only; each use makes a new one.
class ImagePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImagePropertiesDialog(MainWindow* form);

    // The size of a file in bytes, or -1 when it cannot be opened.
    static qint64 fileSize(const QString& path);

    // Fills the four fields.
    void initialise();
    void okClicked();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MainWindow* m_form;
    QLineEdit* m_fileName = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_size = nullptr;
    QPushButton* m_buttonOK = nullptr;
};

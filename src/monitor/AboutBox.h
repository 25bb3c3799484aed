#pragma once
#include <QDialog>

// "About Runwatch": the application icon, the version and an OK button.
class AboutBox : public QDialog {
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

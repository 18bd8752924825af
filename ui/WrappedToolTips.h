#pragma once

#include <QObject>
#include <QString>

// Shows the program's long plain tool tips wrapped to a width that fits the screen: Qt shows a
// plain tool tip on one line however long it is, and a refusal's reason or a port's lock file
// runs off the screen. The tool tips themselves stay plain text, as screen readers read them.
// Installed on the application, it sees the tool tip events of every widget and item view.
class WrappedToolTips final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The rich text that shows the plain `text` as it reads, its line breaks kept, wrapped.
QString wrappedToolTip(const QString &text);

#pragma once

#include <QString>

// The X11 PRIMARY selection: what the operator selected last, in this program or another one,
// pasted with a middle click. The platform's lives on the application's clipboard; a test may put
// its own in its place where the platform has none.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;

    static PrimarySelection &platform();

    // Without one, selecting sets nothing and a middle click pastes nothing.
    virtual bool isAvailable() const;
    virtual QString text() const;
    virtual void setText(const QString &text);
};

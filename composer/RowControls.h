#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

// What every control of the command row has: a visibility flag, a tool tip and a place in its
// frame in twips. changed() tells a view that any of it, or the control's content, changed.
class RowControl : public QObject {
    Q_OBJECT

public:
    explicit RowControl(QObject *parent = nullptr);

    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString &toolTip);

    int left() const { return m_left; }
    int top() const { return m_top; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    void setLeft(int left);
    void setTop(int top);
    void setWidth(int width);
    void setGeometry(int left, int top, int width, int height);
    QRect geometry() const { return QRect(m_left, m_top, m_width, m_height); }

Q_SIGNALS:
    void changed();

protected:
    // Stores the value and tells the view, if it differs.
    template <typename T> bool assign(T &member, const T &value) {
        if (member == value)
            return false;
        member = value;
        Q_EMIT changed();
        return true;
    }

private:
    bool m_visible = true;
    QString m_toolTip;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
};

// A drop-down list: entries numbered from 0 and the selected index, -1 while none is selected.
class ListControl final : public RowControl {
    Q_OBJECT

public:
    using RowControl::RowControl;

    const QStringList &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    int currentIndex() const { return m_currentIndex; }
    // The selected entry, or the empty string while none is selected.
    QString text() const;

    // Removes every entry and the selection; raises no click.
    void clear();
    void addItem(const QString &entry);
    void addItems(const QStringList &entries);
    // Selects entry n (-1 for none) and raises clicked() before returning, also when n is
    // already selected. An index that names no entry is ignored.
    void select(int n);

Q_SIGNALS:
    void clicked();

private:
    QStringList m_entries;
    int m_currentIndex = -1;
};

// An entry field. Setting a different text raises textChanged() at once, as typing does.
class FieldControl final : public RowControl {
    Q_OBJECT

public:
    using RowControl::RowControl;

    QString text() const { return m_text; }
    void setText(const QString &text);

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
};

// The small label with a blank or a comma in front of a slot.
class SeparatorControl final : public RowControl {
    Q_OBJECT

public:
    using RowControl::RowControl;

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

private:
    QString m_caption;
};

#include "composer/CommandRowView.h"

#include "composer/CommandRow.h"
#include "composer/SingleLineValidator.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

QRect pixelRect(const RowControl &control) {
    return twipsRect(control.left(), control.top(), control.width(), control.height());
}

bool sameEntries(const QComboBox *combo, const QStringList &entries) {
    if (combo->count() != entries.size())
        return false;
    for (int n = 0; n < combo->count(); ++n) {
        if (combo->itemText(n) != entries.at(n))
            return false;
    }
    return true;
}

// A label in a single border; captions are shown as typed, never as markup.
QLabel *makeBorderedLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setAutoFillBackground(true);
    return label;
}

// A slot is known to a screen reader by what it holds: its tool tip says so where it has one.
QString slotName(int i, const QString &toolTip) {
    if (!toolTip.isEmpty())
        return toolTip;
    if (i == 1)
        return u"ヘッダ"_s;
    return i == 2 ? u"サブヘッダ"_s : u"パラメータ"_s;
}

} // namespace

CommandRowView::CommandRowView(CommandRow &row, int longestLine, QWidget *frame)
    : QWidget(frame)
    , m_row(row)
    , m_longestLine(longestLine) {
    setGeometry(frame->rect());
    // The face of the row's lists, fields and separators, which they take from the row as they
    // are made: a face set on each afterwards would lay its text out again, and would build a
    // list's pop-up at once.
    setFont(gothicFont(9.75));

    // Created before the lists and fields so that at load, where they overlap, they lie beneath.
    for (int i = 2; i <= 5; ++i) {
        QLabel *label = makeBorderedLabel(this);
        label->setBackgroundRole(QPalette::Base);
        m_separators[i - 2] = label;
    }
    for (int i = 1; i <= 5; ++i) {
        auto *combo = new QComboBox(this);
        combo->setEditable(false);
        m_combos[i - 1] = combo;
        // Only the operator activates an entry, also the one already selected: a pick that
        // lays the rest of the row out again with its defaults.
        connect(combo, &QComboBox::activated, this,
                [this, i](int index) { comboPicked(i, index); });
    }
    for (int i = 3; i <= 5; ++i) {
        auto *edit = new QLineEdit(this);
        // One more than a field can ever take: a longer paste is cut to that before anything else
        // looks at it, so that it costs no more than a short one, and is then refused whole.
        edit->setMaxLength(m_longestLine + 1);
        auto *validator = new SingleLineValidator(
            edit, [this, i] { return room(i); }, m_longestLine,
            [this](const FieldNotice &notice) {
                Q_EMIT fieldNotice(notice.caption, notice.reason);
            });
        edit->setValidator(validator);
        edit->installEventFilter(this);
        m_fields[i - 3] = edit;
        m_validators[i - 3] = validator;
        connect(edit, &QLineEdit::textChanged, this,
                [this, i](const QString &text) { fieldEdited(i, text); });
    }

    m_preview = makeBorderedLabel(this);
    m_preview->setFont(gothicFont(14.25));
    m_preview->setGeometry(twipsRect(240, 960, 6855, 350));
    QPalette palette = m_preview->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 192));
    m_preview->setPalette(palette);
    m_preview->setForegroundRole(QPalette::WindowText);
    m_preview->setBackgroundRole(QPalette::HighlightedText);

    for (int i = 1; i <= 5; ++i) {
        showCombo(i);
        connect(&m_row.Combo6(i), &RowControl::changed, this, [this, i] { showCombo(i); });
    }
    for (int i = 3; i <= 5; ++i) {
        showField(i);
        connect(&m_row.Text6(i), &RowControl::changed, this, [this, i] { showField(i); });
    }
    for (int i = 2; i <= 5; ++i) {
        showSeparator(i);
        connect(&m_row.Label3(i), &RowControl::changed, this, [this, i] { showSeparator(i); });
    }
    m_preview->setText(m_row.Label4());
    connect(&m_row, &CommandRow::Label4Changed, m_preview, &QLabel::setText);
}

qsizetype CommandRowView::room(int i) const {
    const FieldControl &field = m_row.Text6(i);
    const qsizetype rest = m_row.Label4().size() - (field.visible() ? field.text().size() : 0);
    return m_longestLine - rest;
}

QComboBox *CommandRowView::combo(int i) const {
    return m_combos.at(i - 1);
}

QLineEdit *CommandRowView::field(int i) const {
    return m_fields.at(i - 3);
}

QLabel *CommandRowView::separator(int i) const {
    return m_separators.at(i - 2);
}

QLabel *CommandRowView::preview() const {
    return m_preview;
}

bool CommandRowView::eventFilter(QObject *watched, QEvent *event) {
    const auto field = std::find(m_fields.cbegin(), m_fields.cend(), watched);
    if (field == m_fields.cend())
        return false;
    QLineEdit *edit = *field;
    const SingleLineValidator *validator = m_validators[field - m_fields.cbegin()];
    const auto refuses = [edit, validator](QStringView inserted) {
        return !edit->isReadOnly() && validator->refusesInsertion(*edit, inserted);
    };
    switch (event->type()) {
    case QEvent::KeyPress:
        return static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste) &&
               refuses(QGuiApplication::clipboard()->text());
    case QEvent::MouseButtonRelease:
        // The X11 habit: a middle click pastes the selection.
        return static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection() &&
               refuses(QGuiApplication::clipboard()->text(QClipboard::Selection));
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData()->hasText() || !refuses(drop->mimeData()->text()))
            return false;
        drop->ignore();
        return true;
    }
    case QEvent::InputMethod:
        return refuses(static_cast<QInputMethodEvent *>(event)->commitString());
    case QEvent::ContextMenu: {
        // The field's own menu, its paste weighed as the keys' is.
        QMenu *menu = edit->createStandardContextMenu();
        for (QAction *action : menu->actions()) {
            // Found by the connection the line edit made, in its own form.
            if (disconnect(action, SIGNAL(triggered()), edit, SLOT(paste()))) {
                connect(action, &QAction::triggered, edit, [edit, refuses] {
                    if (!refuses(QGuiApplication::clipboard()->text()))
                        edit->paste();
                });
            }
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    default:
        return false;
    }
}

void CommandRowView::showCombo(int i) {
    const ListControl &list = m_row.Combo6(i);
    QComboBox *combo = m_combos[i - 1];
    // The row's own changes must not come back as picks.
    const QSignalBlocker blocker(combo);
    if (!sameEntries(combo, list.entries())) {
        combo->clear();
        combo->addItems(list.entries());
    }
    combo->setCurrentIndex(list.currentIndex());
    combo->setToolTip(list.toolTip());
    combo->setAccessibleName(slotName(i, list.toolTip()));
    combo->setGeometry(pixelRect(list));
    combo->setVisible(list.visible());
}

void CommandRowView::showField(int i) {
    const FieldControl &field = m_row.Text6(i);
    QLineEdit *edit = m_fields[i - 3];
    const QSignalBlocker blocker(edit);
    // Text that came from this very widget is left alone, and with it the operator's caret.
    if (edit->text() != field.text())
        edit->setText(field.text());
    edit->setToolTip(field.toolTip());
    edit->setAccessibleName(slotName(i, field.toolTip()));
    edit->setGeometry(pixelRect(field));
    edit->setVisible(field.visible());
}

void CommandRowView::showSeparator(int i) {
    const SeparatorControl &separator = m_row.Label3(i);
    QLabel *label = m_separators[i - 2];
    label->setText(separator.caption());
    label->setToolTip(separator.toolTip());
    label->setGeometry(pixelRect(separator));
    label->setVisible(separator.visible());
}

void CommandRowView::comboPicked(int i, int index) {
    m_row.Combo6(i).select(index);
}

void CommandRowView::fieldEdited(int i, const QString &text) {
    m_row.Text6(i).setText(text);
}

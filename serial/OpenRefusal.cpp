/*
 * Turns the recorded facts about a lock path, a device's state or a refused opening into Japanese
 * sentences for the operator. Nothing here looks at the system: the answers are as fresh as the
 * PortState passed in, and its holder list is complete only once holdersKnown is set. A refused
 * opening goes through openRefusalText, which chooses by the step that failed; for a failed open
 * or flock, refused() first sorts the error and refusalCause then looks for the best explanation.
 * The port list's accessLines draws on the same lock, permission and holder texts, so both places
 * word a fact alike.
 */
#include "serial/OpenRefusal.h"
#include "serial/SerialLog.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString holdersText(const QList<PortHolder> &holders) {
    QStringList texts;
    for (const PortHolder &holder : holders)
        texts << holderText(holder);
    return texts.join(u"、"_s);
}

// The mask drops the file type bits and the rest is shown as four octal digits: a character
// device's 020660 becomes 0660.
QString modeText(const PortState &state) {
    return u"所有者 %1、グループ %2、モード %3"_s.arg(state.owner, state.group)
        .arg(state.mode & 07777, 4, 8, QChar(u'0'));
}

// A group that the operator can be told to join: one whose members may use the device, and
// not the administrator's own.
bool groupToJoin(const PortState &state) {
    // The group is given as its number in digits when the group database has no entry for it, so
    // the administrator's group can appear as "0" as well as "root".
    return state.groupMayUse && state.group != u"root"_s && state.group != u"0"_s;
}

// The entry's own type picks the command, since plain rm refuses a directory; a directory of
// another user gives "sudo rmdir" and the path.
QString removeCommand(const PortLock &lock) {
    const QString command = S_ISDIR(lock.mode) ? u"rmdir "_s : u"rm "_s;
    return (lock.ownedByUser ? command : u"sudo "_s + command) + lock.path;
}

// What stands at a lock path instead of a file.
QString entryKind(const PortLock &lock) {
    // The mode comes from lstat, so a link is seen as a link, whatever it points to.
    if (S_ISFIFO(lock.mode))
        return u"名前付きパイプ（FIFO）"_s;
    if (S_ISSOCK(lock.mode))
        return u"ソケット"_s;
    if (S_ISCHR(lock.mode))
        return u"キャラクタ デバイス"_s;
    if (S_ISBLK(lock.mode))
        return u"ブロック デバイス"_s;
    if (S_ISDIR(lock.mode))
        return u"ディレクトリ"_s;
    // A link that went before its target was read is told without one.
    if (S_ISLNK(lock.mode) && lock.linkTarget.isEmpty())
        return u"シンボリック リンク"_s;
    if (S_ISLNK(lock.mode))
        return u"シンボリック リンク（%1 を指しています）"_s.arg(lock.linkTarget);
    return u"ふつうのファイルでないもの"_s;
}

// Why this user may not use the device, as the operator can act on it.
QString permissionText(const PortState &state) {
    // Must come before groupToJoin(), which also holds for such a user and would ask for a usermod
    // that has already been done.
    if (state.joinedSinceLogin) {
        return u"このデバイスを使えるのはグループ %1 の利用者だけです。グループ %1 には追加済みですが、ログインし直すまで有効になりません。"_s
            .arg(state.group);
    }
    if (groupToJoin(state)) {
        return u"このデバイスを使えるのはグループ %1 の利用者だけです。sudo usermod -aG %1 $USER を実行してから、ログインし直してください。"_s
            .arg(state.group);
    }
    // Left for devices where joining a group is no answer: the group lacks read or write
    // permission, or it is the administrator's. The owner, group and mode are shown instead.
    return u"このデバイスを使う権限がありません（%1）。"_s.arg(modeText(state));
}

// What is known of the programs that have the device open.
enum class Holders {
    Named,
    // The open files under /proc are still being looked at.
    Searching,
    // None, though the programs of other users could not be looked at.
    NoneButHidden,
    None,
};

// Searching while the open files are still being looked at, though a lock file may name a holder
// already.
Holders holdersOf(const PortState &state) {
    if (!state.holdersKnown)
        return Holders::Searching;
    // A holder that was found outweighs hidden processes; someHidden matters only when the list is
    // empty.
    if (!state.holders.isEmpty())
        return Holders::Named;
    return state.someHidden ? Holders::NoneButHidden : Holders::None;
}

// The device refuses every other opening, yet no program has it open that this user can see.
QString exclusiveWithoutHolderText(const PortState &state, Holders holders) {
    // Stays empty for Holders::None, so the sentences below simply close up.
    const QString hidden =
        holders == Holders::NoneButHidden
            ? u"ほかの利用者のプログラムは調べられないため、それらが使用中のこともあります。"_s
            : QString();
    // A real serial port drops the flag at its last close: someone still has it open.
    if (!state.pseudoTerminal) {
        return u"ほかのプログラムが排他モードで使用中ですが、どのプログラムかは分かりません。"_s +
               hidden;
    }
    return u"このデバイスには、ほかのプログラムが開くのを断る排他フラグ（TIOCEXCL）が付いていますが、いま開いているプログラムは見つかりません。排他フラグを付けたプログラムが強制終了されると、疑似端末では相手側が開いているかぎりフラグが残ります。"_s +
           hidden +
           u"疑似端末の相手側のプログラム（シミュレートされたボードなど）を終了して起動し直すと、新しい疑似端末で開けます。"_s;
}

} // namespace

QString lockText(const PortLock &lock) {
    const QString &path = lock.path;
    const QString &owner = lock.ownerName;
    // Both values go in with a single arg() call, so a "%2" inside a path that `what` carries is
    // not taken for a place marker.
    const auto blocking = [&lock](const QString &what) {
        return u"%1があるため、このポートのロックを確かめられません。%2 で消してから、もう一度開いてください。"_s
            .arg(what, removeCommand(lock));
    };
    const auto stale = [&](const QString &why) {
        QString text =
            u"ロックファイル %1（所有者 %2）は古いものです（%3）。"_s.arg(path, owner, why);
        // The error is 0 both before a removal is tried and after one succeeds; the text then only
        // explains why the lock is stale and asks nothing of the operator.
        if (lock.removeError != 0) {
            text +=
                u"この利用者には消せません（%1）。sudo rm %2 で消してから、もう一度開いてください。"_s
                    .arg(systemText(lock.removeError), path);
        }
        return text;
    };
    switch (lock.finding) {
    case PortLock::Finding::Nothing:
        return {};
    case PortLock::Finding::Unreadable:
        return u"ロックファイル %1 を調べられません（%2）。"_s.arg(path, systemText(lock.error));
    case PortLock::Finding::NotAFile:
        return blocking(u"ロックファイルの場所 %1 に、ファイルではなく%2（所有者 %3）"_s.arg(
            path, entryKind(lock), owner));
    case PortLock::Finding::TooLarge:
        return blocking(
            u"ロックファイルにしては大きすぎるファイル %1（%2 バイト、所有者 %3）"_s.arg(path)
                .arg(lock.size)
                .arg(owner));
    case PortLock::Finding::CannotOpen:
        return blocking(u"読めないロックファイル %1（%2、所有者 %3）"_s.arg(
            path, systemText(lock.error), owner));
    case PortLock::Finding::SwappedForNotAFile:
        return blocking(
            u"ロックファイルの場所 %1 に、ファイルではないもの（所有者 %2）"_s.arg(path, owner));
    // The size here is the number of bytes actually read. The sentence is hedged because a program
    // may have created its lock and not yet written the pid, in which case deleting it would be
    // wrong.
    case PortLock::Finding::NoPid:
        return u"ロックファイル %1（所有者 %2、%3 バイト）にプロセス番号が書かれていません。ほかのプログラムが書き込んでいる途中でなければ、%4 で消してから、もう一度開いてください。"_s
            .arg(path, owner)
            .arg(lock.size)
            .arg(removeCommand(lock));
    case PortLock::Finding::ThisProgram:
        return u"このプログラム自身（PID %1）がこのポートをすでに開いています（ロックファイル %2）。"_s
            .arg(lock.pid)
            .arg(path);
    case PortLock::Finding::ThisPidNotOpen:
        return stale(
            u"PID %1 はこのプログラムですが、このポートを開いていません。前に同じ PID で動いたプログラムが残したものです"_s
                .arg(lock.pid));
    case PortLock::Finding::Ended:
        return stale(u"PID %1 のプログラムは終了しています"_s.arg(lock.pid));
    case PortLock::Finding::OtherProgram:
        return stale(
            u"PID %1 はいま %2 で、ロックファイルに書かれた %3 ではありません"_s.arg(lock.pid).arg(
                lock.program, lock.namedProgram));
    // The program name may be empty, and holderText then gives the pid alone.
    case PortLock::Finding::Running: {
        QString text = u"ロックファイル %1（所有者 %2）によると、%3が使用中です。"_s.arg(
            path, owner, holderText({lock.pid, lock.program}));
        // Filled only when the lock file and the running process belong to different users. The
        // lock still counts as held; the operator is left to decide whether it is wrong.
        if (!lock.processOwnerName.isEmpty()) {
            text +=
                u"ただし、ロックファイルの所有者は %1、PID %2 のプログラムの所有者は %3 で、同じではありません。このロックが誤りなら、%4 で消してください。"_s
                    .arg(owner)
                    .arg(lock.pid)
                    .arg(lock.processOwnerName, removeCommand(lock));
        }
        return text;
    }
    }
    return {};
}

QString holderText(const PortHolder &holder) {
    if (holder.name.isEmpty())
        return u"PID %1"_s.arg(holder.pid);
    return u"%1（PID %2）"_s.arg(holder.name).arg(holder.pid);
}

OpenRefusal::Refused OpenRefusal::refused() const {
    if (step == SerialDevice::Step::HeldByFlock)
        return Refused::Flock;
    // Only a failed open is sorted by its error number; the same number from another step would
    // not speak of the device's use.
    if (step != SerialDevice::Step::Open)
        return Refused::Otherwise;
    switch (error) {
    case EACCES:
    case EPERM:
        return Refused::Denied;
    case EBUSY:
        return Refused::Exclusive;
    default:
        return Refused::Otherwise;
    }
}

// These tests mirror the early returns of refusalCause: a missing device, a blocking lock or a
// lack of permission already explains the refusal, so the slow walk through /proc would add
// nothing.
bool OpenRefusal::holdersWanted() const {
    return state.exists && state.permitted && !state.lock.blocks() &&
           refused() != Refused::Otherwise;
}

QString openRefusalText(const OpenRefusal &refusal) {
    QString why;
    QString detail;
    switch (refusal.step) {
    case SerialDevice::Step::Line:
        return u"Com%1 を開けません。%2"_s.arg(refusal.port).arg(refusal.lineRefusal);
    case SerialDevice::Step::Lock:
        // No system call failed, so a lock already standing there refused the opening and its
        // finding is the cause.
        if (refusal.error == 0) {
            why = lockText(refusal.state.lock);
        } else if (refusal.state.lock.path.isEmpty()) {
            // An empty path means no lock folder was both readable and either writable or already
            // holding the file.
            why = u"ロックファイルを置けるフォルダがありません。"_s;
        } else {
            why = u"ロックファイル %1 を作れません。"_s.arg(refusal.state.lock.path);
            detail = systemText(refusal.error);
        }
        break;
    case SerialDevice::Step::NotATerminal:
        why = u"シリアル デバイスではありません。"_s;
        detail = systemText(refusal.error);
        break;
    case SerialDevice::Step::Open:
    case SerialDevice::Step::HeldByFlock:
        // The cause is empty when the error does not concern the device's use and no holder is
        // known, for example EIO on a free device; the general sentence then stands with the
        // system's text.
        why = refusalCause(refusal.state, refusal.refused());
        if (why.isEmpty())
            why = u"デバイスを開けません。"_s;
        // flock's own text ("Resource temporarily unavailable") says less than the cause.
        if (refusal.step == SerialDevice::Step::Open)
            detail = systemText(refusal.error);
        break;
    }
    QString text = u"Com%1（%2）を開けません。%3"_s.arg(refusal.port).arg(refusal.path, why);
    if (!detail.isEmpty())
        text += u"（%1）"_s.arg(detail);
    return text;
}

QString stillReleasingText(int port, const QString &path) {
    return u"Com%1（%2）はまだ閉じている途中です。閉じたときに送信を待っていたコマンドを"
           u"デバイスに渡し終えて閉じるのを待っています。しばらくしてからもう一度"
           u"開いてください。"_s.arg(port)
               .arg(path);
}

// `holders` must not be empty, or the sentence would name no one after its colon.
QString sharedDeviceText(int port, const QString &path, const QList<PortHolder> &holders,
                         const QString &dropped) {
    QString text =
        u"Com%1（%2）は、ほかのプログラムも開いていました: %3。同じ回線を二つのプログラムが読むと、ボードの答えがどちらに届くか分からないため、開くのをやめました。そのプログラムを終了してから、もう一度開いてください。"_s
            .arg(port)
            .arg(path, holdersText(holders));
    if (!dropped.isEmpty())
        text += u' ' + dropped;
    return text;
}

// The order of the tests decides which cause is told when several apply. Existence comes first
// because inspect() leaves the other fields at their defaults for a missing device.
QString refusalCause(const PortState &state, OpenRefusal::Refused refused) {
    if (!state.exists)
        return u"デバイスが見つかりません（取り外されたか、接続されていません）。"_s;
    if (state.lock.blocks())
        return lockText(state.lock);
    if (!state.permitted)
        return permissionText(state);
    // Told even while the search is still running, and whatever the error was: a known holder is
    // more use than a notice that others are being looked for.
    if (!state.holders.isEmpty())
        return u"ほかのプログラムが使用中です: %1。"_s.arg(holdersText(state.holders));
    const Holders holders = holdersOf(state);
    // From here on the sentences claim that another program is using the device, which an
    // unrelated error gives no ground for.
    if (refused == OpenRefusal::Refused::Otherwise)
        return {};
    if (holders == Holders::Searching)
        return u"ほかのプログラムが使用中のようです。どのプログラムかを調べています。"_s;
    if (refused == OpenRefusal::Refused::Exclusive)
        return exclusiveWithoutHolderText(state, holders);
    if (holders == Holders::NoneButHidden) {
        return u"ほかのプログラムが使用中のようですが、どのプログラムかは分かりません（ほかの利用者のプログラムは調べられません）。"_s;
    }
    return u"ほかのプログラムが使用中のようですが、どのプログラムかは分かりません。"_s;
}

QStringList accessLines(const PortState &state) {
    if (!state.exists)
        return {u"状態: デバイスが見つかりません"_s};
    QStringList lines{u"権限: "_s +
                      (state.permitted ? u"この利用者が使えます"_s : permissionText(state))};
    // A live lock is told with its evidence too: the file, its owner, and whether that owner
    // runs the program it names.
    if (state.lock.blocks())
        lines << u"ロック: "_s + lockText(state.lock);
    // inspect() enters the program of a held lock before any search, so this line can appear
    // together with the one below saying that the search is still going on.
    if (!state.holders.isEmpty())
        lines << u"使用中: "_s + holdersText(state.holders);
    switch (holdersOf(state)) {
    // The holders are already listed by the line added above.
    case Holders::Named:
        break;
    case Holders::Searching:
        lines << u"使用中のプログラム: 調べています…"_s;
        break;
    case Holders::NoneButHidden:
        lines
            << u"使用中のプログラム: 見つかりません（ほかの利用者のプログラムは調べられません）"_s;
        break;
    case Holders::None:
        lines << u"使用中のプログラム: ありません"_s;
        break;
    }
    return lines;
}

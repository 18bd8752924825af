/*
 * Turns the event codes of CommControl into Japanese texts for the operator: a short one for the
 * status label and, for a full transmit buffer, a longer explanation. Both functions depend on the
 * code alone and keep no state.
 */
#include "serial/CommEventText.h"

#include "serial/CommControl.h"
#include "serial/TransmitQueue.h"

using namespace Qt::Literals::StringLiterals;

QString commEventStatusText(int code) {
    QString event;
    QString error;
    switch (code) {
    case CommEventCode::Send:
    case CommEventCode::Receive:
        // Returning here keeps the text truly empty; falling through to the end would give a
        // single blank.
        return QString();
    case CommEventCode::CtsChanged:
        event = u"CTS ﾗｲﾝの状態が変化しました。"_s;
        break;
    case CommEventCode::DsrChanged:
        event = u"DSR ﾗｲﾝの状態が変化しました。"_s;
        break;
    case CommEventCode::CdChanged:
        event = u"CD ﾗｲﾝの状態が変化しました。"_s;
        break;
    case CommEventCode::Ring:
        event = u"呼び出し信号を検出しました。"_s;
        break;
    case CommEventCode::EndOfFile:
        event = u"EOF を受信しました。"_s;
        break;
    case CommEventCode::Break:
        error = u"ﾌﾞﾚｰｸ信号を検出しました。"_s;
        break;
    case CommEventCode::CtsTimeout:
        error = u"CTS ﾀｲﾑｱｳﾄを検出しました。"_s;
        break;
    case CommEventCode::DsrTimeout:
        error = u"DSR ﾀｲﾑｱｳﾄを検出しました。"_s;
        break;
    case CommEventCode::Frame:
        error = u"ﾌﾚｰﾐﾝｸﾞ ｴﾗｰが発生しました。"_s;
        break;
    case CommEventCode::Overrun:
        error = u"ｵｰﾊﾞｰﾗﾝ ｴﾗｰが発生しました。"_s;
        break;
    case CommEventCode::CdTimeout:
        error = u"CD ﾀｲﾑｱｳﾄを検出しました。"_s;
        break;
    case CommEventCode::RxOver:
        error = u"受信ﾊﾞｯﾌｧがｵｰﾊﾞｰﾌﾛｰしました。"_s;
        break;
    case CommEventCode::RxParity:
        error = u"ﾊﾟﾘﾃｨ ｴﾗｰが発生しました。"_s;
        break;
    case CommEventCode::TxFull:
        error = u"送信ﾊﾞｯﾌｧ ﾌﾙ ｴﾗｰが発生しました。"_s;
        break;
    case CommEventCode::Dcb:
        error = u"DCB 取得時にｴﾗｰが発生しました。"_s;
        break;
    // Codes without a constant, such as 0 or the gap at 1005, are reported as errors rather than
    // dropped.
    default:
        error = u"未定義のｴﾗｰまたはｲﾍﾞﾝﾄが発生しました。"_s;
        break;
    }
    // At most one of the two is filled, so the blank trails an error and leads a line event.
    return error + u' ' + event;
}

QString commEventDetail(int code) {
    if (code != CommEventCode::TxFull)
        return {};
    // The literals are joined before arg() runs, so %1 is replaced in the whole text. The number
    // is the queue's default capacity, not its present fill.
    return u"送信できません: 送信バッファの %1 バイトが送信待ちのコマンドでいっぱいです"
           u"（ボードが受信していないおそれがあります）。このコマンドは送っていません。"_s.arg(
               TransmitQueue::defaultCapacity);
}

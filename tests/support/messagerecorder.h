#pragma once

#include "messages.h"

#include <QList>
#include <QStringList>

// Stands in for message boxes in tests: records every text with its kind and
// answers questions from a queue (No once the queue is empty).
class MessageRecorder final : public MessageSink {
public:
    enum class Kind { Information, Error, Question };
    struct Entry {
        Kind kind;
        QString text;
    };

    MessageRecorder() : m_previous(setMessageSink(this)) {}
    ~MessageRecorder() override { setMessageSink(m_previous); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void information(const QString& text) override { m_entries.append({Kind::Information, text}); }
    void error(const QString& text) override { m_entries.append({Kind::Error, text}); }
    bool question(const QString& text) override {
        m_entries.append({Kind::Question, text});
        return m_answers.isEmpty() ? false : m_answers.takeFirst();
    }

    void answerNext(bool yes) { m_answers.append(yes); }
    QStringList texts() const {
        QStringList all;
        for (const Entry& e : m_entries)
            all.append(e.text);
        return all;
    }
    const QList<Entry>& entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    MessageSink* m_previous;
    QList<Entry> m_entries;
    QList<bool> m_answers;
};

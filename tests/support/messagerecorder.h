#pragma once

#include "messages.h"

#include <QList>
#include <QStringList>
#include <QThread>

#include <functional>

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

    void information(const QString& text) override { record(Kind::Information, text); }
    void error(const QString& text) override { record(Kind::Error, text); }
    bool question(const QString& text) override {
        record(Kind::Question, text);
        if (m_whileAsking)
            m_whileAsking(); // as a message box would, while the question is open
        return m_answers.isEmpty() ? false : m_answers.takeFirst();
    }

    void answerNext(bool yes) { m_answers.append(yes); }
    // Runs before each question is answered.
    void whileAsking(std::function<void()> run) { m_whileAsking = std::move(run); }
    QStringList texts() const {
        QStringList all;
        for (const Entry& e : m_entries)
            all.append(e.text);
        return all;
    }
    const QList<Entry>& entries() const { return m_entries; }
    void clear() { m_entries.clear(); }
    // Messages said on another thread than the one that made the recorder
    // (a message box there would be a fault).
    int callsFromOtherThreads() const { return m_callsFromOtherThreads; }

private:
    void record(Kind kind, const QString& text) {
        if (QThread::currentThread() != m_thread)
            ++m_callsFromOtherThreads;
        m_entries.append({kind, text});
    }

    QThread* m_thread = QThread::currentThread();
    int m_callsFromOtherThreads = 0;
    MessageSink* m_previous;
    QList<Entry> m_entries;
    QList<bool> m_answers;
    std::function<void()> m_whileAsking;
};

/*
 * Exercises a keyed cache under threads, time and a size limit. Each test makes its own
 * RecentAnswers and calls get() with a key and a work function, then counts how often the work ran
 * or asks holds() what is left.
 */
#include "recentanswers.h"

#include <atomic>
#include <QTest>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class TestRecentAnswers : public QObject
{
    Q_OBJECT

private slots:
    void askersAtOnceShareOneWork();
    void answersExpireAndFailuresAreNotKept();
    void theOldestAnswerMakesRoom();
};

void TestRecentAnswers::askersAtOnceShareOneWork()
{
    RecentAnswers<int> answers(1min);
    std::atomic<int> worked = 0;
    std::vector<std::thread> askers;
    std::vector<int> got(8);
    for (std::size_t each = 0; each < got.size(); ++each) {
        askers.emplace_back([&, each] {
            got[each] = answers.get("mes", [&] {
                ++worked;
                // Keeps the first work running while the other seven threads ask for the same key,
                // so a second run would show in the counter.
                std::this_thread::sleep_for(100ms);
                return 42;
            });
        });
    }
    for (std::thread &asker : askers)
        asker.join();
    QCOMPARE(worked.load(), 1);
    QCOMPARE(got, std::vector<int>(got.size(), 42));
    QCOMPARE(answers.get("outro mes", [] { return 7; }), 7);
}

void TestRecentAnswers::answersExpireAndFailuresAreNotKept()
{
    RecentAnswers<int> answers(50ms);
    int worked = 0;
    const auto work = [&] { return ++worked; };
    QCOMPARE(answers.get("mes", work), 1);
    QCOMPARE(answers.get("mes", work), 1);
    std::this_thread::sleep_for(60ms);
    QCOMPARE(answers.get("mes", work), 2);

    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             answers.get("falha", []() -> int { throw std::runtime_error("x"); }));
    // The throwing work leaves the counter at 2, so running work again gives 3.
    QCOMPARE(answers.get("falha", work), 3);
}

void TestRecentAnswers::theOldestAnswerMakesRoom()
{
    RecentAnswers<int> answers(1min, 2);
    // Stored out of alphabetical order, so dropping the smallest key would lose a instead of b.
    for (const char *key : {"b", "a", "c"}) {
        answers.get(key, [] { return 1; });
        std::this_thread::sleep_for(1ms);
    }
    QVERIFY(!answers.holds("b"));
    QVERIFY(answers.holds("a"));
    QVERIFY(answers.holds("c"));
}

QTEST_GUILESS_MAIN(TestRecentAnswers)
#include "tst_recentanswers.moc"

// Toolkit objects: reference counts, type tags, the string list.
#include "runtime/file_logger.h"
#include "runtime/logging_service.h"
#include "runtime/plx_log.h"
#include "runtime/plx_object.h"
#include "runtime/service_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Probe : PLXRefObject {
  explicit Probe(int& deletions) : deletions_(deletions) {}
  ~Probe() override { ++deletions_; }
  std::uint32_t typeTag() const override { return plxTypeTag('P', 'r', 'b', 'e'); }
  int& deletions_;
};

TEST(PlxRefObject, LastReleaseDeletesAndRetainNeedsItsOwnRelease) {
  int deletions = 0;
  auto* once = new Probe(deletions);
  EXPECT_EQ(plxRelease(once), 0);
  EXPECT_EQ(deletions, 1);

  auto* twice = new Probe(deletions);
  EXPECT_EQ(plxRetain(twice), twice);
  EXPECT_EQ(plxRelease(twice), 1);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(plxRelease(twice), 0);
  EXPECT_EQ(deletions, 2);

  EXPECT_EQ(plxRetain(nullptr), nullptr);
  EXPECT_EQ(plxRelease(nullptr), 0);
}

TEST(PlxRefObject, ReferencesMayBeTakenAndDroppedOnManyThreads) {
  int deletions = 0;
  auto* shared = new Probe(deletions);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([shared] {
      for (int i = 0; i < 2000; ++i) {
        plxRetain(shared);
        plxRelease(shared);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(plxRelease(shared), 0);
  EXPECT_EQ(deletions, 1);
}

TEST(PlxRefObject, TypeTagsSpellTheirCharactersFromTheTop) {
  EXPECT_EQ(_PLXStringList::kTypeTag, 0x246C7374u);
  EXPECT_EQ(_PLXFileLogger::kTypeTag, 0x464C6F67u);
  EXPECT_EQ(_PLXLoggingService::kTypeTag, 0x4C6F6720u);
  _PLXStringList* list = plxStringListCreate();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->typeTag(), 0x246C7374u);
  plxRelease(list);
}

TEST(PlxStringList, CursorWalksToTheEndUntilRewound) {
  _PLXStringList* list = plxStringListCreate();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(plxStringListNext(list), nullptr);
  plxStringListAppend(list, "one");
  plxStringListAppend(list, "two");
  plxStringListAppend(list, nullptr);
  EXPECT_EQ(plxStringListCount(list), 2u);
  EXPECT_STREQ(plxStringListNext(list), "one");
  EXPECT_STREQ(plxStringListNext(list), "two");
  EXPECT_EQ(plxStringListNext(list), nullptr);
  EXPECT_EQ(plxStringListNext(list), nullptr);
  plxStringListRewind(list);
  EXPECT_STREQ(plxStringListNext(list), "one");
  plxStringListAppend(list, "three");  // appending rewinds
  EXPECT_STREQ(plxStringListNext(list), "one");
  EXPECT_STREQ(plxStringListItem(list, 2), "three");
  EXPECT_EQ(plxStringListItem(list, 3), nullptr);
  plxRelease(list);
}

TEST(PlxStringList, NullListIsIgnored) {
  plxStringListAppend(nullptr, "x");
  plxStringListRewind(nullptr);
  EXPECT_EQ(plxStringListCount(nullptr), 0u);
  EXPECT_EQ(plxStringListNext(nullptr), nullptr);
  EXPECT_EQ(plxStringListItem(nullptr, 0), nullptr);
}

TEST(PlxLock, CopiesShareOneSection) {
  PLXLock lock;
  PLXLock copy(lock);
  lock.lock();
  std::atomic<bool> gotCopy{false};
  std::thread other([&] {
    copy.lock();  // the section is already held through the original
    gotCopy = true;
    copy.unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(gotCopy);
  lock.unlock();
  other.join();
  EXPECT_TRUE(gotCopy);
}

}  // namespace

namespace {

TEST(ServiceLoader, StartsWithTheProgramFolderAndListsEachPathOnce) {
  // Held, so that the loader's own log lines never end a service (which may end the loader).
  _PLXLoggingService* held = plxGetLoggingService(nullptr);
  ServiceLoader* loader = plxServiceLoaderLoad();
  ASSERT_NE(loader, nullptr);
  EXPECT_TRUE(loader->loaded());
  EXPECT_TRUE(loader->useLoggingService());
  ASSERT_FALSE(loader->searchPaths().empty());
  EXPECT_EQ(loader->searchPaths().front(), std::string(ZJQ_BUILD_DIR) + "/tests/runtime");
  std::size_t before = loader->searchPaths().size();
  plxServiceLoaderAddSearchPath("/opt/zarvo-loader-test");
  plxServiceLoaderAddSearchPath("/opt/zarvo-loader-test/./");
  plxServiceLoaderAddSearchPath("/opt/../opt/zarvo-loader-test");
  EXPECT_EQ(plxServiceLoaderLoad()->searchPaths().size(), before + 1);
  EXPECT_FALSE(plxServiceLoaderUnload("libanything.so"));
  plxRelease(held);
}

}  // namespace

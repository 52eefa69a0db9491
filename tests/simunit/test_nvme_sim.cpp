// NVMe bays and the in-band remove operations that no option reaches,
// against the simulated BMC and host agent.
#include <gtest/gtest.h>

#include <string>

#include "generic_util.h"
#include "hka_util.h"
#include "nvme_util.h"
#include "orvipmi.h"
#include "sim_fixture.h"
#include "varnolt_nvme.h"

namespace {

// The three layout flags are globals that change how bays are addressed, so each test starts with
// them off.
class NvmeSim : public SimTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimTest::SetUp());
        nonGroup = nvmeExtended = groupingWithCPU = 0;
    }
};

// The scan finds cards 0 and 2 and numbers them by position, so index 1 is card 2. The empty node
// at the end is not counted in the length of 2.
TEST_F(NvmeSim, ScanListsCardsInTheOrderFound) {
    NVMENode* list = getAllNVMEInfo();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(kvdSize, 4);
    EXPECT_EQ(groupSize, 4);
    EXPECT_EQ(slotSize, 4);
    ASSERT_EQ(nvmeNodeLength(list), 2);
    EXPECT_EQ(getNVMENodeByIndex(list, 0)->nvmeKVDInfo->kvd, 0);
    EXPECT_EQ(getNVMENodeByIndex(list, 1)->nvmeKVDInfo->kvd, 2);
    // An index past the end gives a node and not null, so null cannot serve as the end test in a
    // loop over indexes.
    EXPECT_EQ(getNVMENodeByIndex(list, 5)->nvmeKVDInfo->kvd, 2);  // the head
    const NVMEKVDInfo* card0 = getNVMENodeByIndex(list, 0)->nvmeKVDInfo;
    ASSERT_NE(card0->kvdGroups[1], nullptr);
    EXPECT_EQ(card0->kvdGroups[2], nullptr);  // that group's metadata is refused
    EXPECT_EQ(fieldText(card0->kvdGroups[1]->vpds[2]->serialNumber, 20), "BTLJ9999");
    // The empty tail node ends the list.
    NVMENode* tail = list;
    while (tail->next != nullptr) tail = tail->next;
    EXPECT_EQ(tail->nvmeKVDInfo, nullptr);
    // The caller owns the list and frees it, so card0 must not be used after this line.
    freeNVMENode(list);
    EXPECT_EQ(nvmeNodeLength(nullptr), 0);
}

// The VPD is read 16 bytes at a time: 104 bytes are six full chunks and a last one of 8 at offset
// 60h. The length is one more than the VPD bytes, 105 here, and so 1 for an empty VPD.
TEST_F(NvmeSim, VpdReadInChunksAndEmptyVpd) {
    BYTE area[kVpdAreaSize] = {};
    DWORD length = 0;
    ASSERT_EQ(getNVMERaw(0, 0, 0, area, sizeof area, &length), 0);
    EXPECT_EQ(length, 105u);
    EXPECT_EQ(lastRequest(), "30 70 6C 00 00 00 01 00 60 08");
    EXPECT_EQ(area[103], 0x23);
    ASSERT_EQ(getNVMERaw(0, 2, 0, area, sizeof area, &length), 0);  // no drive: VPD length 0
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(lastRequest(), "30 70 6C 00 00 02 01 00 00 10");
}

// The name is accepted in capitals. The eject goes to the BMC after the in-band removal has
// succeeded, so it is the last request.
TEST_F(NvmeSim, InBandRemoveThenOutOfBandEject) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_NVMERemoveByHDDName("NVME1N1"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Sending in band remove command...\nDone.\nWaiting for 10 secs to remove device...\n"
              "Sending OOB eject command...\nDone.\n");
    EXPECT_EQ(lastRequest(), "30 70 6C 01 00 01 02 00");
}

// The drive's serial number matches no bay, so no eject is sent. The result is still 0, because
// the in-band removal itself went through.
TEST_F(NvmeSim, InBandRemoveWithoutAKnownBay) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_NVMERemoveByHDDName("nvme2n1"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sending in band remove command...\nDone.\nOOB eject fail due to serial number mismatch.\n");
    EXPECT_EQ(lastRequest().substr(0, 8), "06 59 10");  // the response read, no eject
}

// An unknown name stops before anything is announced. The other two cases differ in the host
// agent's response: one that carries data but does not confirm the removal is a failure, one with
// zeros in that place is a timeout.
TEST_F(NvmeSim, RemoveDeviceAnswers) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(removeNVMEDevice("nvme9n1"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't find device name.\n");
    control("--reply 06 59 10 D0 => 00 11 D0 00 00 00 00 06 00 01 02 03 04 05 06");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(removeNVMEDevice("nvme0n1"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sending in band remove command...\nCommand fail, please try again.\n");
    control("--reply 06 59 10 D0 => 00 11 D0 00 00 00 00 00 00");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(removeNVMEDevice("nvme0n1"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sending in band remove command...\nCommand timeout, please try again.\n");
}

// Option 2 is rejected with 12 before a request is announced, and option 1 does the in-band part
// without the eject.
TEST_F(NvmeSim, RemoveOptionsAndInsert) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmc_NVMERemoveByHDDNameAndOption("nvme0n1", 2), 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Option error.\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_NVMERemoveByHDDNameAndOption("nvme0n1", 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sending in band remove command...\nDone.\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_NVMEInsert(0, 0, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "This device has been inserted already.\n");
    // Marks bay 1 as ejected: bit 1 of the first byte is set. The insert now goes ahead, with the
    // same request bytes that the eject test expects.
    control("--set nvme.0.0.eject=02 00 00 00");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bmc_NVMEInsert(0, 0, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Done.\n");
    EXPECT_EQ(lastRequest(), "30 70 6C 01 00 01 02 00");
}

}  // namespace

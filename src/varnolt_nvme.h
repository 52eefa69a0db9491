// NVMe drives and the host agent: the handlers of -nvme and -hka, and one
// function per option word that examines the words after it.
#ifndef VARNOLT_VARNOLT_NVME_H
#define VARNOLT_VARNOLT_NVME_H

#include "orvipmi.h"

int bmc_NVMEList();
int bmc_NVMEInfo();
int bmc_NVMELocate(BYTE kvd, BYTE slot, BYTE action, BYTE group);
int bmc_NVMERemove(BYTE kvd, BYTE group, BYTE slot);
int bmc_NVMEInsert(BYTE kvd, BYTE group, BYTE slot);
BYTE eject(BYTE kvd, BYTE slot, BYTE group);
int bmc_NVMESmartData();
int bmc_NVMESmartDataByHDDName(const char* name);
int bmc_NVMELocateByHDDName(const char* name);
int bmc_NVMEStopLocateByHDDName(const char* name);
int bmc_NVMERescan();
// In-band remove by name, alone or followed by the out-of-band eject of the
// same bay (no command reaches these).
BOOL removeNVMEDevice(const char* name);
BOOL setKVDAndSlotBySerial(const char* name, BYTE* card, BYTE* slot, BYTE* group);
int bmc_NVMERemoveByHDDName(const char* name);
int bmc_NVMERemoveByHDDNameAndOption(const char* name, int option);

int bmc_HKAInfo();
int bmc_HKAPause();
int bmc_HKAResume();
int bmc_HKARefresh();
int bmc_HKAClear();
int bmc_HKAPeriod(BYTE seconds);

int nvmeForms(int argc, char** argv);
int hkaForms(int argc, char** argv);

#endif

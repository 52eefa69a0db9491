// Power-supply and battery listings, discharge commands and their forms.
#include "varnolt_pmbus.h"
#include "generic_util.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pmbus_util.h"
#include "varnolt.h"

namespace {

// Exit status when a read finds no module, and also when the module named for a discharge is not
// among the batteries found.
constexpr int kStatusNotDetected = 13;

constexpr char kNotDetectPower[] = "Not detect the power module.\n";
constexpr char kNotDetectPowerFRU[] =
    "Not detect the power module.\nPlease try \"-pminfo\" command to get PSU information.\n";
constexpr char kNotDetectBattery[] = "Not detect the battery module.\n";
constexpr char kNA[] = "N/A";

// Both columns have a minimum width of 30, the label aligned left and the value right. Longer text
// is not cut; it only pushes the line wider.
void row(const char* item, const char* value) { std::printf(" %-30s | %30s\n", item, value); }
void separatorRow(const char* item) { std::printf(" %-30s |\n", item); }

void itemHeader() {
    row("Item", "Value");
    row("----", "-----");
}

// The detailed status registers behind the set bits of one summary byte.
struct DetailRegister {
    // Bit number, 0 to 7, in the summary byte, not a mask.
    int bit;
    BYTE reg;
    const char* label;
    // First index into statusArray; the second is the number of the bit set in the register's
    // value.
    int nameRow;
};
// Only bits 1 and 2 of the low byte lead to a register. Its other set bits appear as "Status Byte"
// rows alone.
constexpr DetailRegister kLowDetails[] = {
    {1, 0x7E, "Status CML", 5},
    {2, 0x7D, "Status Temperature", 4},
};
// A bit may own several registers: high byte 0x24 has bits 2 and 5 set, so 0x81, 0x82 and 0x7C are
// read, in that order. Bits 0 and 3 have no entry and cause no read.
constexpr DetailRegister kHighDetails[] = {
    {1, 0x7F, "Status Other", 10},     {2, 0x81, "Status Fans_1_2", 8}, {2, 0x82, "Status Fans_3_4", 9},
    {4, 0x80, "Status MFR_Specific", 7}, {5, 0x7C, "Status Input", 6},    {6, 0x7B, "Status IOut", 3},
    {7, 0x7A, "Status VOut", 2},
};

// False when a register read failed; it shows as "N/A", never as no bits set.
template <std::size_t N>
bool printDetails(int index, BYTE summary, const DetailRegister (&table)[N]) {
    bool allRead = true;
    for (int bit = 0; bit < 8; ++bit) {
        if ((summary & (1u << bit)) == 0) continue;
        for (const DetailRegister& d : table) {
            if (d.bit != bit) continue;
            BYTE value = 0;
            if (readDetailStatusCode(index, d.reg, &value) != 0) {
                row(d.label, kNA);
                allRead = false;
                continue;
            }
            for (int b = 0; b < 8; ++b)
                if (value & (1u << b)) row(d.label, statusArray[d.nameRow][b]);
        }
    }
    return allRead;
}

// Module number 1 to 4 and day count 1 to 63, each read with the scanning read.
bool moduleArgument(const char* word, int* module) {
    long long value = 0;
    // Only the leading number counts, so "2x" is taken as module 2, while "x2" is refused here.
    if (!scanNumber(word, &value)) {
        std::puts("Invalid module.");
        return false;
    }
    // The range is tested on the wide value, before the cast to int, so a huge number cannot wrap
    // into 1 to 4. The array index in checkBatteryModule relies on this range.
    if (value < 1 || value > 4) {
        std::puts("Module out of range");
        return false;
    }
    *module = static_cast<int>(value);
    return true;
}

bool dayArgument(const char* word, int* day) {
    long long value = 0;
    if (!scanNumber(word, &value)) {
        std::puts("Invalid day.");
        return false;
    }
    // Both ends are allowed: 1 and 63 pass, 0 and 64 are refused. As with the module, the output
    // is written only on success.
    if (value < 1 || value > 63) {
        std::puts("Day out of range");
        return false;
    }
    *day = static_cast<int>(value);
    return true;
}

// The full read of every module, then whether `module` is one of them.
int checkBatteryModule(int module) {
    // The count limits the search below, so the read has to come first.
    const int count = getBatteryInfo();
    if (count < 1) {
        std::fputs(kNotDetectBattery, stderr);
        return kStatusNotDetected;
    }
    // Modules 1 to 4 map to entries 0 to 3. There is no range check here; the option forms make it
    // through moduleArgument.
    const BYTE address = batterySlaveAddrsFRU[module - 1];
    // The match is by address, not by position: module 3 may well be the first battery found.
    for (int k = 0; k < count && k < 4; ++k)
        if (batteryAvailableSlaveAddrsFRU[k] == address) return 0;
    std::fprintf(stderr, "[Module %d] is not a battery module.\n", module);
    return kStatusNotDetected;
}

}  // namespace

// The temporary string lives until row returns, so passing its c_str() is valid.
void printStatus_PM1_2(BYTE value) { row("Status", statusTextPM1_2(value).c_str()); }

void printStatus_Old_Ps(BYTE value) { row("Status", statusTextOldPs(value).c_str()); }

void printStatus_B0Addr_PM1_2(BYTE statusLow, BYTE statusHigh) {
    row("Status", statusTextB0(statusLow, statusHigh).c_str());
}

bool printDetailStatus_B0Addr_PM1_2(int index, BYTE statusLow, BYTE statusHigh) {
    for (int bit = 0; bit < 8; ++bit)
        if (statusLow & (1u << bit)) row("Status Byte", statusArray[0][bit]);
    const bool lowRead = printDetails(index, statusLow, kLowDetails);
    const bool highRead = printDetails(index, statusHigh, kHighDetails);
    for (int bit = 0; bit < 8; ++bit)
        if (statusHigh & (1u << bit)) row("Status Word", statusArray[1][bit]);
    std::printf("\n");
    return lowRead && highRead;
}

bool printPMBusInfo(int moduleCount, BOOL isFull) {
    bool allRead = true;
    for (int k = 0; k < moduleCount && k < kPmRecords; ++k) {
        const pmBusHealth_t& r = pmBusHealth[k];
        const BYTE v = pmBusAvailableSlaveAddrs[k];
        if (v > 15)
            std::printf(" [SlaveAddress = %02Xh] [%s]\n", v, getModuleName(v));
        else
            std::printf(" [SlaveAddress = %02Xh] [Module %d]\n", pmBusOEMSlaveAddrs[v][0], pmBusOEMSlaveAddrs[v][1]);
        itemHeader();
        const bool oldFormat = checkNoneStandardORVPowerSupplies(r.znpModuleNumber) == 1;
        const bool b0Format = !oldFormat && r.isB0Addr == 1;
        // The status row of a failed read says so; the bytes would read as OK.
        if (r.statusByteFailed || (b0Format && r.statusWordFailed)) {
            row("Status", kNA);
            allRead = false;
        } else if (oldFormat) {
            printStatus_Old_Ps(r.statusByte);
        } else if (b0Format) {
            printStatus_B0Addr_PM1_2(r.statusByte, r.statusByteHigh);
        } else {
            printStatus_PM1_2(r.statusByte);
        }
        row("Input Voltage", r.acInputVoltage);
        row("Input Current", r.acInputCurrent);
        row("Main Output Voltage", r.dc12VOutputVoltage);
        row("Main Output Current", r.dc12VOutputCurrent);
        row("Temperature 1", r.temperature1);
        row("Temperature 2", r.temperature2);
        row("Fan 1", r.fan1);
        row("Fan 2", r.fan2);
        row("Main Output Power", r.dc12VOutputPower);
        row("Input Power", r.acInputPower);
        row("PMBus Revision", r.pmBusRevision);
        row("ZNP Serial Number", r.znpSerialNumber);
        row("ZNP Module Number", r.znpModuleNumber);
        row("ZNP Revision", r.znpRevision);
        row("Current Sharing Control", curSharingText(r.curSharingCtl[0], r.curSharingCtl[1]).c_str());
        if (r.isB0Addr == 1 && isFull) {
            if (!printDetailStatus_B0Addr_PM1_2(k, r.statusByte, r.statusByteHigh)) allRead = false;
        } else {
            std::printf("\n");
        }
    }
    return allRead;
}

void printPMBusInfoFRU(int moduleCount) {
    int printed = 0;
    // Address slots may have gaps, so k walks the slots while printed counts the modules shown.
    // With two modules in slots 0 and 3, slots 1 and 2 are skipped and the loop ends after slot 3.
    for (int k = 0; k < 6 && printed < moduleCount; ++k) {
        const BYTE a = pmBusAvailableSlaveAddrsFRU[k];
        if (a == 0) continue;
        ++printed;
        const fruHealth_t& r = fruHealth[k];
        const char* name = getModuleNameFRU(a);
        if (std::strcmp(name, "N/A") == 0)
            std::printf(" [SlaveAddress = %02Xh]\n", a);
        else
            std::printf(" [SlaveAddress = %02Xh] [%s]\n", a, name);
        itemHeader();
        row("Status", r.statusByte == 0 ? "Off" : r.statusByte == 1 ? "OK" : "N/A");
        row("Temperature", r.temperature);
        row("Fan 1", r.fan1);
        // The second fan is left out only when its text is exactly "0 RPM".
        if (std::strcmp(r.fan2, "0 RPM") != 0) row("Fan 2", r.fan2);
        std::printf("\n");
    }
}

void printBatteryInfo(int batteryCount) {
    // Unlike the FRU listing, this one skips no empty slots: the first batteryCount entries are
    // taken as filled.
    for (int k = 0; k < batteryCount && k < kBatteryRecords; ++k) {
        const batteryHealth_t& r = batteryHealth[k];
        const BYTE a = batteryAvailableSlaveAddrsFRU[k];
        std::printf(" [SlaveAddress = %02Xh] [%s]\n", a, getModuleNameFRU(a));
        itemHeader();
        row("Manufacturer", r.manufacturer);
        row("Model Name", r.modelName);
        row("Serial Number", r.serialNumber);
        row("Product Version", r.productVersion);
        row("Firmware Version", r.firmwareVersion);
        separatorRow("-----");
        row("Battery Voltage", r.batteryVoltage);
        row("Battery Current", r.batteryCurrent);
        row("Battery Pack Temp", r.batteryPackTemp);
        if (r.boardTemperature[0] != '\0') row("Board Temp", r.boardTemperature);
        row("Power Wattage", r.powerWattage);
        // The cycle count is a number, so row cannot print it; the widths here must match those of
        // row.
        std::printf(" %-30s | %30d\n", "Cycle Count", r.cycleCount);
        separatorRow("-----");
        row("Battery Power Status", r.batteryPowerStatus);
        row("Remaining Energy", r.remainingEnergy);
        row("Discharge Status", r.dischargeStatus);
        row("Discharge Setting", r.dischargeSetting);
        row("Discharge Remaining Days", r.dischargeRemainingDays);
        row("Battery Status", r.batteryStatus);
        for (int bit = 0; bit < 16; ++bit) {
            const int value = 1 << bit;
            if ((r.statusWord & value) == 0) continue;
            // The lookup takes the mask, not the bit number: bit 4 is asked for as 16. An empty
            // text means no row for that bit, and the empty label lines the texts up under
            // "Battery Status".
            const char* text = getBatteryStatusDescription(value);
            if (text[0] != '\0') row("", text);
        }
        if (batteryCount >= 2) std::printf("\n");
    }
}

int bmc_GetPMBusInfo(BOOL isFull) {
    const int count = getPMBusInfo();
    if (count < 1) {
        std::fputs(kNotDetectPower, stderr);
        return kStatusNotDetected;
    }
    const bool allRead = printPMBusInfo(count, isFull);
    if (count > kPmRecords) {
        std::fflush(stdout);
        std::fprintf(stderr, "%d power modules detected; only the first %d are listed.\n", count,
                     kPmRecords);
    }
    return allRead ? 0 : kStatusFailed;
}

int bmc_GetPMBusInfoFRU() {
    const int count = getPMBusInfoFRU();
    if (count < 1) {
        std::fputs(kNotDetectPowerFRU, stderr);
        return kStatusNotDetected;
    }
    printPMBusInfoFRU(count);
    return 0;
}

int bmc_GetBatteryInfo() {
    const int count = getBatteryInfo();
    if (count < 1) {
        std::fputs(kNotDetectBattery, stderr);
        return kStatusNotDetected;
    }
    printBatteryInfo(count);
    return 0;
}

int bmc_AutoDischarge(int module, int day) {
    // A nonzero status goes straight back, since the check has already printed its message. No
    // discharge command is sent then.
    if (const int status = checkBatteryModule(module)) return status;
    const BYTE cc = autoDischarge(module, day);
    // A nonzero completion code becomes exit status 11; the code itself appears only through the
    // message call.
    if (cc != 0) {
        printSetErrorMessage("auto discharge by days", cc);
        return 11;
    }
    return doneAndReturnZero();
}

int bmc_Discharge(int module) {
    if (const int status = checkBatteryModule(module)) return status;
    bool stateReadFailed = false;
    const BYTE cc = userDischarge(module, &stateReadFailed);
    if (cc != 0 && stateReadFailed) {
        printGetErrorMessage("battery discharge state", cc);
        return 11;
    }
    if (cc != 0) {
        printOtherErrorMessage("Failed to manually discharge battery", cc);
        return 11;
    }
    return doneAndReturnZero();
}

int pmbusForms_pminfo(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return bmc_GetPMBusInfo(0);
    if (words == 1) {
        // Does not return when the word is -help: it prints the help and ends the program. Any
        // other word falls through to the tests below.
        confirmParmIsHelpAndExit(3, argv);
        if (std::strcmp(argv[2], "full") == 0) return bmc_GetPMBusInfo(1);
    }
    return usageError(argv[1]);
}

int pmbusForms_psfruinfo(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return bmc_GetPMBusInfoFRU();
    if (words == 1) confirmParmIsHelpAndExit(3, argv);
    return usageError(argv[1]);
}

int pmbusForms_psrvqinfo(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return bmc_GetBatteryInfo();
    if (words == 1) confirmParmIsHelpAndExit(3, argv);
    return usageError(argv[1]);
}

int pmbusForms_autodischarge(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    if (words == 1) {
        confirmParmIsHelpAndExit(3, argv);
        return usageError(argv[1]);
    }
    if (words == 2) {
        // Runs before the numbers are read, so under lockdown even a malformed module or day ends
        // with the lockdown refusal.
        checkSystemLockdownMode();
        int module = 0, day = 0;
        // The module is examined first; if it is bad, the day is not looked at and only one
        // message appears.
        if (!moduleArgument(argv[2], &module) || !dayArgument(argv[3], &day)) return kStatusBadInput;
        return bmc_AutoDischarge(module, day);
    }
    return usageError(argv[1]);
}

int pmbusForms_discharge(int argc, char** argv) {
    const int words = argc - 2;
    if (words == 0) return optionHelp(argv[1]);
    if (words == 1) {
        // Help comes before the lockdown check, so it stays available while the system is locked.
        confirmParmIsHelpAndExit(3, argv);
        checkSystemLockdownMode();
        int module = 0;
        if (!moduleArgument(argv[2], &module)) return kStatusBadInput;
        return bmc_Discharge(module);
    }
    return usageError(argv[1]);
}

/*
 * Builds the register description once, on the first call, and returns a reference to that same
 * string from then on.
 */
#include "arm/gdb/target_xml.h"

namespace kx::gdb {

const std::string& target_xml() {
    static const std::string xml = [] {
        std::string s =
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
            "<target version=\"1.0\">\n"
            "  <architecture>armv5te</architecture>\n"
            "  <feature name=\"org.gnu.gdb.arm.core\">\n";
        for (int r = 0; r <= 12; r++)
            s += "    <reg name=\"r" + std::to_string(r) + "\" bitsize=\"32\" type=\"uint32\" regnum=\"" +
                 std::to_string(r) + "\"/>\n";
        // The numbers carry on from the loop, 12 to 13, and end at 16, which makes 17 registers;
        // they must agree with kRegisterCount and kCpsr.
        s += "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\" regnum=\"13\"/>\n"
             "    <reg name=\"lr\" bitsize=\"32\" regnum=\"14\"/>\n"
             "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\" regnum=\"15\"/>\n"
             "    <reg name=\"cpsr\" bitsize=\"32\" regnum=\"16\"/>\n"
             "  </feature>\n"
             "</target>\n";
        return s;
    }();
    return xml;
}

}  // namespace kx::gdb

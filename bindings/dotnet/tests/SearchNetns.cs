// The network search through the .NET binding, run by
// bindings/dotnet/search_netns.sh inside the network namespaces it makes (a
// host and a printer namespace with posio-sim --udp): the search broadcasts,
// so the program refuses to run unless POSIO_NETNS is 1. Two searches in one
// process, each through a message-only window of its own: the first from the
// address given, the second from the one the library picks (GetLocalIp);
// both must find the simulated printer with the facts it reports.
// Usage: dotnet SearchNetns.dll <local address> <printer address> <printer MAC>
using System;
using System.Linq;
using System.Text;
using Posio;

static class SearchNetns
{
    static int passed, failed;

    static void Check(bool ok, string what, string detail = "")
    {
        if (ok) passed++; else failed++;
        Console.WriteLine("{0} {1}{2}", ok ? "ok  " : "FAIL", what, detail.Length > 0 ? "  (" + detail + ")" : "");
    }

    static int Main(string[] args)
    {
        if (Environment.GetEnvironmentVariable("POSIO_NETNS") != "1")
        {
            Console.WriteLine("POSIO_NETNS is not 1: the search broadcasts, and runs only in the test's namespaces");
            return 1;
        }
        string local = args[0], address = args[1], mac = args[2];
        Console.WriteLine("network search, {0}-bit", IntPtr.Size * 8);
        var request = Encoding.ASCII.GetBytes("SEARCH");
        Check(NetworkSearch.LocalAddress() == local, "the library's own address is " + local,
              NetworkSearch.LocalAddress() ?? "none");
        for (int round = 0; round < 2; round++)
        {
            var found = round == 0 ? NetworkSearch.Find(local, request, TimeSpan.FromSeconds(2))
                                   : NetworkSearch.Find(request, TimeSpan.FromSeconds(2));
            string how = round == 0 ? "from " + local : "from the library's address";
            foreach (var p in found)
                Console.WriteLine("  found {0}  mask {1}  gateway {2}", p, p.SubnetMask, p.Gateway);
            var printer = found.FirstOrDefault(p => p.MacText == mac);
            Check(printer != null, "the search " + how + " finds " + mac, found.Count + " found");
            if (printer == null) continue;
            Check(printer.Address == address && printer.Port == 9100,
                  "it reports " + address + ":9100", printer.ToString());
            Check(printer.SubnetMask == "255.255.255.0" && printer.Gateway == "10.77.0.254",
                  "its mask and gateway", printer.SubnetMask + " " + printer.Gateway);
            Check(found.Count(p => p.MacText == mac) == 1, "one answer to one request", found.Count + " found");
        }
        Console.WriteLine("{0} passed, {1} failed", passed, failed);
        return failed == 0 ? 0 : 1;
    }
}

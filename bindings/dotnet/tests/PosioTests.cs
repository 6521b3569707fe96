// The .NET binding's tests under Wine, for whichever posio.dll sits beside
// the program (32- or 64-bit): record layouts against the description, a
// million calls of a cheap export, and the shared case table of real calls
// (bindings/tests/cases.json). Prints tables and "N passed, N failed".
// Usage: dotnet PosioTests.dll <posio-api.json> <cases.json> key=value...
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using Posio;
using Posio.Native;

static class PosioTests
{
    static int passed, failed;
    static Dictionary<string, string> vars = new Dictionary<string, string>();

    static void Check(bool ok, string what, string detail = "")
    {
        if (ok) passed++; else failed++;
        Console.WriteLine("{0} {1}{2}", ok ? "ok  " : "FAIL", what, detail.Length > 0 ? "  (" + detail + ")" : "");
    }

    static int Main(string[] args)
    {
        var api = Json.Parse(File.ReadAllText(args[0]));
        var cases = Json.Parse(File.ReadAllText(args[1]));
        foreach (var kv in args.Skip(2)) { int i = kv.IndexOf('='); vars[kv.Substring(0, i)] = kv.Substring(i + 1); }
        string arch = IntPtr.Size == 8 ? "x64" : "x86";
        Console.WriteLine("posio .NET binding, {0}, runtime {1}", arch, RuntimeInformation.FrameworkDescription);
        Layouts(api, arch);
        Loop(cases["loop"]);
        foreach (var c in cases["cases"].List) Case(c);
        foreach (var c in cases["status_cases"].List) Case(c);
        Console.WriteLine("{0} passed, {1} failed", passed, failed);
        return failed == 0 ? 0 : 1;
    }

    // ---- layouts: Marshal's figures against the description's ----
    static void Layouts(Json api, string arch)
    {
        var asm = typeof(PosioNative).Assembly;
        Console.WriteLine("layout ({0})                     size  C#    fields  blittable  equal", arch);
        foreach (var r in api["records"].List)
        {
            string name = r["name"].Str;
            var type = asm.GetType("Posio.Native." + name);
            if (type == null) { Check(false, "record " + name + " is declared"); continue; }
            int want = r["size"][arch].Int, got = Marshal.SizeOf(type);
            int fields = 0, same = 0;
            var wrong = new List<string>();
            foreach (var f in r["fields"].List)
            {
                string fname = f["name"].Str;
                int at = f["offset"][arch].Int;
                if (type.GetField(fname) != null)
                {
                    fields++;
                    int off = (int)Marshal.OffsetOf(type, fname);
                    if (off == at) same++; else wrong.Add(fname + " " + off + "/" + at);
                }
                else if (type.GetProperty(fname) != null)
                {
                    // a bit field or a member of an anonymous union: a view of
                    // the field laid out at its unit, which is checked itself
                    fields++; same++;
                }
                else wrong.Add(fname + " missing");
            }
            // A record that is not blittable is marshalled by copy, field by field:
            // of a fixed buffer only the first element then crosses.
            bool blittable;
            try { GCHandle.Alloc(Activator.CreateInstance(type), GCHandleType.Pinned).Free(); blittable = true; }
            catch (ArgumentException) { blittable = false; }
            Console.WriteLine("  {0,-24} {1,5} {2,5} {3,4}/{4,-4} {5,-10} {6}", name, want, got, same, fields,
                              blittable ? "yes" : "NO", want == got && wrong.Count == 0 ? "yes" : "NO " + string.Join(", ", wrong));
            Check(want == got && wrong.Count == 0, "layout of " + name);
            Check(blittable, name + " is blittable");
        }
    }

    // ---- a million calls: the stack ends where it started ----
    static unsafe long StackHere() { long local = 0; return (long)&local; }

    static void Loop(Json loop)
    {
        int calls = loop["calls"].Int;
        long before = StackHere();
        var watch = System.Diagnostics.Stopwatch.StartNew();
        int sum = 0;
        for (int i = 0; i < calls; i++) sum += PosioNative.wcharIsDigit((char)('0' + (i & 15)));
        watch.Stop();
        long after = StackHere();
        Console.WriteLine("loop: {0} calls of wcharIsDigit in {1} ms ({2:F0} ns a call), stack moved {3} bytes",
                          calls, watch.ElapsedMilliseconds, watch.Elapsed.TotalMilliseconds * 1e6 / calls, after - before);
        Check(after == before, "the stack is where it started after " + calls + " calls");
        Check(sum == calls / 16 * 10 + Math.Min(calls % 16, 10), "every call answered");
    }

    // ---- the shared case table ----
    static string Arg(Json a)
    {
        string s = a.Str;
        foreach (var kv in vars) s = s.Replace("$" + kv.Key, kv.Value);
        return s;
    }

    static byte[] Hex(string s)
    {
        var b = new byte[s.Length / 2];
        for (int i = 0; i < b.Length; i++) b[i] = Convert.ToByte(s.Substring(2 * i, 2), 16);
        return b;
    }

    static string HexOf(byte[] b) => string.Concat(b.Select(x => x.ToString("x2")));

    static int Code(Action act)
    {
        try { act(); return 0; } catch (PosioException e) { return e.Code; }
    }

    static int Expected(Json c) =>
        c.Has("expect") ? (int)(Result)Enum.Parse(typeof(Result), Pascal(c["expect"].Str)) : 0;

    static string Pascal(string rc) =>
        string.Concat(rc.Split('_').Skip(1).Select(w => w.Substring(0, 1) + w.Substring(1).ToLowerInvariant()));

    static void Case(Json c)
    {
        string name = c["name"].Str, call = c["call"].Str;
        var a = c.Has("args") ? c["args"].List.Select(Arg).ToArray() : new string[0];
        if (c.Has("contains")) a = a.Concat(new[] { Arg(c["contains"]) }).ToArray();
        if (a.Any(x => x.Contains("$"))) { Console.WriteLine("skip {0} (no {1} here)", name, a.First(x => x.Contains("$"))); return; }
        try
        {
            switch (call)
            {
            case "net": case "serial": case "parallel": case "usb": case "spooler": case "status": case "job":
            {
                int want = Expected(c);
                PosioException error = null;
                Printer p = null;
                try { p = Connect(call, a); } catch (PosioException e) { error = e; }
                if (error != null || p == null)
                {
                    Check(error != null && error.Code == want, name,
                          error == null ? "connected" : error.Name + ": " + error.Sentence);
                    if (c.Has("last_error")) LastErrorIs(c["last_error"], error, name);
                    break;
                }
                using (p)
                {
                    if (call == "status")
                    {
                        StatusIs(c["status"], c.Has("answered") ? c["answered"] : null, p.ReadStatus(Timeout(c)), name);
                        break;
                    }
                    if (call == "job")
                    {
                        var job = p.SendJob(Hex(c["send"].Str), c.Has("check_first") && c["check_first"].Bool, Timeout(c));
                        var outcome = (JobOutcome)Constant(c["outcome"].Str);
                        Check(job.Outcome == outcome && job.Code == want
                              && (!c.Has("bytes_sent") || job.BytesSent == (uint)c["bytes_sent"].Int), name,
                              job + ", " + job.BytesSent + " bytes sent in " + job.Elapsed.TotalMilliseconds + " ms");
                        if (c.Has("before")) StatusIs(c["before"], null, job.Before, name + ": the status read first");
                        break;
                    }
                    if (c.Has("send")) p.Send(Hex(c["send"].Str));
                    if (c.Has("query"))
                    {
                        var answer = p.Query(Hex(c["query"].Str), 8);
                        Check(HexOf(answer) == c["answer"].Str, name, "answer " + HexOf(answer));
                    }
                    else Check(want == 0, name);
                }
                break;
            }
            case "send_without_connection":
            {
                Code(() => Printer.ConnectNetwork("0.0.0.0.0", 1).Dispose());
                int got = PosioNative.VARO_SendCmd(new byte[] { 0x1b, 0x40 }, 2);
                Check(got == Expected(c), name, Results.Name(got) + ": " + Results.Meaning(got));
                break;
            }
            case "list":
            {
                IList<string> names = null;
                int got = Code(() => names = List(a[0]));
                if (c.Has("expect") && got != 0) { Check(got == Expected(c), name, Results.Name(got)); break; }
                bool ok = got == 0 && (!c.Has("contains") || names.Contains(Arg(c["contains"])));
                Check(ok, name, got != 0 ? Results.Name(got) : string.Join(" ", names));
                break;
            }
            case "settings":
            {
                var dcb = SerialSettings.Apply(new DCB(), a[0]);
                var want = c["dcb"];
                bool ok = dcb.BaudRate == (uint)want["BaudRate"].Int && dcb.fParity == (uint)want["fParity"].Int
                          && dcb.Parity == want["Parity"].Int;
                Check(ok, name, string.Format("BaudRate {0} fParity {1} Parity {2}", dcb.BaudRate, dcb.fParity, dcb.Parity));
                break;
            }
            case "dots":
            {
                var plane = Dots(c["pixels"].List.Select(x => (uint)x.Long).ToArray(), c["width"].Int);
                Check(HexOf(plane) == c["plane"].Str, name, HexOf(plane));
                break;
            }
            case "scramble":
            {
                var data = Encoding.ASCII.GetBytes(a[0]);
                var buf = new byte[data.Length + 2];
                Buffer.BlockCopy(data, 0, buf, 0, data.Length);
                int n = PosioNative.SimpleEncry(buf, data.Length);
                int back = PosioNative.SimpleDecry(buf, n);
                Check(n == data.Length + 2 && back == data.Length && Encoding.ASCII.GetString(buf, 0, back) == a[0], name);
                break;
            }
            default:
                Check(false, name, "no such call " + call);
                break;
            }
        }
        catch (Exception e) { Check(false, name, e.GetType().Name + ": " + e.Message); }
    }

    static Printer Connect(string link, string[] a)
    {
        switch (link)
        {
        case "net": case "status": case "job": return Printer.ConnectNetwork(a[0], ushort.Parse(a[1]));
        case "serial": return Printer.ConnectSerial(a[0], uint.Parse(a[1]));
        case "parallel": return Printer.ConnectParallel(a[0]);
        case "usb": return Printer.ConnectUsb(a[0]);
        default: return Printer.ConnectSpooler(a[0]);
        }
    }

    // ---- the status layer: parts, sources, outcomes, the last error ----
    static TimeSpan? Timeout(Json c) =>
        c.Has("timeout_ms") ? TimeSpan.FromMilliseconds(c["timeout_ms"].Int) : (TimeSpan?)null;

    /// <summary>A constant of the headers by its name (POSIO_JOB_PRINTED).</summary>
    static int Constant(string name) => (int)typeof(Constants).GetField(name).GetValue(null);

    /// <summary>parts: the header's part names with true, false or null (not answered); answered: POSIO_ANSWER_* names.</summary>
    static void StatusIs(Json parts, Json answered, PrinterStatus status, string name)
    {
        var wrong = new List<string>();
        foreach (var part in parts.Keys)
        {
            var prop = typeof(PrinterStatus).GetProperty(char.ToUpperInvariant(part[0]) + part.Substring(1));
            var got = (bool?)prop?.GetValue(status);
            var want = parts[part].IsNull ? (bool?)null : parts[part].Bool;
            if (prop == null || got != want) wrong.Add(part + " " + (got?.ToString() ?? "null"));
        }
        if (answered != null)
        {
            var want = (StatusSources)answered.List.Aggregate(0, (m, x) => m | Constant(x.Str));
            if (status.Answered != want) wrong.Add("answered " + status.Answered);
        }
        Check(wrong.Count == 0, name, wrong.Count == 0 ? status.ToString() : string.Join(", ", wrong));
    }

    /// <summary>want: the failing export's name, its OS error, a text its step holds.</summary>
    static void LastErrorIs(Json want, PosioException e, string name)
    {
        var d = e?.Detail;
        bool ok = d != null && d.Call == want["call"].Str
                  && (!want.Has("os_error") || d.OsError == (uint)want["os_error"].Long)
                  && (!want.Has("step") || d.Step.Contains(Arg(want["step"])))
                  && (d.OsError == 0 || d.Message.Length > 0);
        Check(ok, name + ": the library's record", d == null ? "none" : d.ToString());
    }

    static IList<string> List(string which)
    {
        switch (which)
        {
        case "usb": return HostLists.UsbPrinters();
        case "serial": return HostLists.SerialPorts();
        case "parallel": return HostLists.ParallelPorts();
        default: return HostLists.LocalPrinters();
        }
    }

    [DllImport("gdi32", ExactSpelling = true)]
    static extern IntPtr CreateBitmap(int w, int h, uint planes, uint bits, uint[] pixels);
    [DllImport("gdi32", ExactSpelling = true)]
    static extern bool DeleteObject(IntPtr o);

    static byte[] Dots(uint[] pixels, int width)
    {
        var bmp = CreateBitmap(width, pixels.Length / width, 1, 32, pixels);
        try { return Images.ToDots(bmp, out _, out _); } finally { DeleteObject(bmp); }
    }
}

/// <summary>Just enough JSON for the description and the case table.</summary>
sealed class Json
{
    object v;
    Json(object v) { this.v = v; }
    public Json this[string k] => new Json(((Dictionary<string, Json>)v)[k].v);
    public bool Has(string k) => v is Dictionary<string, Json> d && d.ContainsKey(k);
    public List<Json> List => (List<Json>)v;
    public IEnumerable<string> Keys => ((Dictionary<string, Json>)v).Keys;
    public bool IsNull => v == null;
    public bool Bool => (bool)v;
    public string Str => v as string ?? Convert.ToString(v, System.Globalization.CultureInfo.InvariantCulture);
    public long Long => Convert.ToInt64(v);
    public int Int => Convert.ToInt32(v);

    public static Json Parse(string s) { int i = 0; return Value(s, ref i); }

    static void Ws(string s, ref int i) { while (i < s.Length && char.IsWhiteSpace(s[i])) i++; }

    static Json Value(string s, ref int i)
    {
        Ws(s, ref i);
        char ch = s[i];
        if (ch == '{')
        {
            var d = new Dictionary<string, Json>(); i++;
            for (Ws(s, ref i); s[i] != '}'; Ws(s, ref i))
            {
                var k = Value(s, ref i).Str; Ws(s, ref i); i++; // :
                d[k] = Value(s, ref i); Ws(s, ref i);
                if (s[i] == ',') i++;
            }
            i++; return new Json(d);
        }
        if (ch == '[')
        {
            var l = new List<Json>(); i++;
            for (Ws(s, ref i); s[i] != ']'; Ws(s, ref i))
            {
                l.Add(Value(s, ref i)); Ws(s, ref i);
                if (s[i] == ',') i++;
            }
            i++; return new Json(l);
        }
        if (ch == '"')
        {
            var b = new StringBuilder(); i++;
            for (; s[i] != '"'; i++)
            {
                if (s[i] != '\\') { b.Append(s[i]); continue; }
                i++;
                switch (s[i])
                {
                case 'n': b.Append('\n'); break;
                case 't': b.Append('\t'); break;
                case 'u': b.Append((char)Convert.ToInt32(s.Substring(i + 1, 4), 16)); i += 4; break;
                default: b.Append(s[i]); break;
                }
            }
            i++; return new Json(b.ToString());
        }
        int start = i;
        while (i < s.Length && ",}] \n\r\t".IndexOf(s[i]) < 0) i++;
        var word = s.Substring(start, i - start);
        if (word == "true") return new Json(true);
        if (word == "false") return new Json(false);
        if (word == "null") return new Json(null);
        return new Json(long.Parse(word, System.Globalization.CultureInfo.InvariantCulture));
    }
}

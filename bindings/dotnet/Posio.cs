// The idiomatic layer over the generated raw layer (Posio.Native, made from
// the headers by bindings/gen/emit_csharp.py). Small on purpose: every call
// goes through PosioNative, whose declarations carry the headers' calling
// conventions.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;
using Posio.Native;

namespace Posio
{
    /// <summary>A call of posio returned a result code other than 0.</summary>
    public class PosioException : Exception
    {
        public int Code { get; }
        public Result Result => (Result)Code;
        /// <summary>The header's name of the code (RC_NET_CONNECT), or null for a step code.</summary>
        public string Name { get; }
        /// <summary>The sentence result.h gives the code.</summary>
        public string Sentence { get; }
        /// <summary>
        /// What the library recorded of the failure (the step, the OS error and its
        /// message), or null when it recorded none for this code.
        /// </summary>
        public LastError Detail { get; }

        public PosioException(int code) : this(code, null) { }

        public PosioException(int code, LastError detail)
            : base(string.Format("{0} (0x{1:X}): {2}{3}", Results.Name(code) ?? "posio result", code,
                                 Results.Meaning(code) ?? "a step of link family " + (code >> 8),
                                 detail == null ? "" : "; " + detail))
        {
            Code = code;
            Name = Results.Name(code);
            Sentence = Results.Meaning(code);
            Detail = detail;
        }

        /// <summary>Throws for a code other than 0, with the thread's record of the failure.</summary>
        internal static void Check(int code)
        {
            if (code != 0) throw new PosioException(code, LastError.For(code));
        }
    }

    /// <summary>
    /// The library's record of the calling thread's last failing call
    /// (POSIO_GetLastError). A later call that succeeds leaves it as it was.
    /// </summary>
    public sealed class LastError
    {
        /// <summary>The failing call's result code; -1 (POSIO_ERROR_NO_CODE) for a call without result codes.</summary>
        public int Code { get; private set; }
        /// <summary>The export that failed, such as VARO_NetConnect.</summary>
        public string Call { get; private set; }
        /// <summary>The step that failed, such as "connect to 192.0.2.1:9100"; empty if none was named.</summary>
        public string Step { get; private set; }
        /// <summary>The system's error number of that step (GetLastError or WSAGetLastError), 0 if none.</summary>
        public uint OsError { get; private set; }
        /// <summary>The system's message for OsError, empty if none.</summary>
        public string Message { get; private set; }

        public override string ToString()
        {
            var text = Call + (Step.Length > 0 ? ": " + Step : "");
            if (OsError != 0) text += " (OS error " + OsError + (Message.Length > 0 ? ": " + Message : "") + ")";
            return text;
        }

        /// <summary>The calling thread's record, or null when none of its calls has failed (or this posio.dll keeps no record).</summary>
        public static unsafe LastError Read()
        {
            var r = new PosioError { size = (uint)sizeof(PosioError) };
            try { PosioNative.POSIO_GetLastError(ref r); }
            catch (EntryPointNotFoundException) { return null; }
            if (r.result == 0) return null;
            int m = 0;
            while (m < 256 && r.message[m] != '\0') m++;
            return new LastError
            {
                Code = r.result, OsError = r.osError,
                Call = Narrow(r.call, 48), Step = Narrow(r.step, 128),
                Message = new string(r.message, 0, m).TrimEnd(),
            };
        }

        /// <summary>Forgets the calling thread's record.</summary>
        public static void Clear()
        {
            try { PosioNative.POSIO_ClearLastError(); }
            catch (EntryPointNotFoundException) { }
        }

        /// <summary>The record, read right after a call failed with code, when it is that failure's.</summary>
        internal static LastError For(int code)
        {
            var e = Read();
            return e != null && e.Code == code ? e : null;
        }

        static unsafe string Narrow(byte* text, int capacity)
        {
            int n = 0;
            while (n < capacity && text[n] != 0) n++;
            return Marshal.PtrToStringAnsi((IntPtr)text, n);
        }
    }

    /// <summary>
    /// The printer that the library's connection state records. The library
    /// keeps one connection per process: each Connect replaces it, and Send and
    /// Query open the port, make one transfer and close it again.
    /// </summary>
    public sealed class Printer : IDisposable
    {
        bool disposed;

        Printer() { }

        public static Printer ConnectNetwork(string address, ushort port = 9100)
            => Connected(PosioNative.VARO_NetConnect(address, port));
        public static Printer ConnectSerial(string port, uint baudRate)
            => Connected(PosioNative.VARO_ComConnect(port, baudRate));
        public static Printer ConnectSerial(string port, ComParam settings)
            => Connected(PosioNative.VARO_ComConnect2(port, ref settings));
        public static Printer ConnectParallel(string port)
            => Connected(PosioNative.VARO_LptConnect(port));
        /// <summary>A USB device path as UsbPrinters lists them; null for the first supported printer.</summary>
        public static Printer ConnectUsb(string devicePath = null)
            => Connected(PosioNative.VARO_UsbConnect(devicePath));
        public static Printer ConnectSpooler(string printerName)
            => Connected(PosioNative.VARO_DrvConnect(printerName));

        static Printer Connected(int code)
        {
            PosioException.Check(code);
            return new Printer();
        }

        public void Send(byte[] data) => Send(data, 0, data.Length);

        public void Send(byte[] data, int offset, int count)
        {
            Live();
            if (offset < 0 || count < 0 || offset + count > data.Length) throw new ArgumentOutOfRangeException(nameof(count));
            var part = data;
            if (offset != 0) { part = new byte[count]; Buffer.BlockCopy(data, offset, part, 0, count); }
            PosioException.Check(PosioNative.VARO_SendCmd(part, (uint)count));
        }

        public void Send(ReadOnlySpan<byte> data) => Send(data.ToArray());

        /// <summary>Sends query and returns the answer: at most capacity bytes.</summary>
        public byte[] Query(byte[] query, int capacity = 256)
        {
            Live();
            var buffer = new byte[capacity];
            uint length = (uint)capacity;
            PosioException.Check(PosioNative.VARO_QueryCmd(query, (uint)(query?.Length ?? 0), buffer, ref length));
            Array.Resize(ref buffer, (int)Math.Min(length, (uint)capacity));
            return buffer;
        }

        public byte[] Query(ReadOnlySpan<byte> query, int capacity = 256) => Query(query.ToArray(), capacity);

        /// <summary>
        /// Reads the printer's status (DLE EOT 1-4; a printer queue's own state)
        /// within timeout in all (null: the library's 2 s). A printer that answers
        /// nothing gives a status whose parts are all null. Throws PosioException
        /// when there is no connection or the link itself fails.
        /// </summary>
        public unsafe PrinterStatus ReadStatus(TimeSpan? timeout = null)
        {
            Live();
            var s = new PosioStatus { size = (uint)sizeof(PosioStatus) };
            int code = PosioNative.POSIO_ReadStatus(ref s, Millis(timeout));
            if (code != (int)Result.RcNoAnswer) PosioException.Check(code);
            return new PrinterStatus(ref s);
        }

        /// <summary>
        /// Sends a job and finds out what became of it within timeout in all (null:
        /// the library's 30 s): printed and confirmed, sent but not confirmed, not
        /// sent (checkFirst: a printer out of paper, open or offline is sent
        /// nothing), stopped, no answer, or a link error. Every outcome is
        /// returned, none thrown.
        /// </summary>
        public unsafe JobResult SendJob(byte[] data, bool checkFirst = false, TimeSpan? timeout = null)
        {
            Live();
            if (data == null) throw new ArgumentNullException(nameof(data));
            var job = new PosioJob { size = (uint)sizeof(PosioJob) };
            int code = PosioNative.POSIO_SendJob(data, (uint)data.Length,
                                                 checkFirst ? (uint)Constants.POSIO_JOB_CHECK_FIRST : 0u,
                                                 Millis(timeout), ref job);
            return new JobResult(code, ref job, code != 0 ? LastError.For(code) : null);
        }

        static uint Millis(TimeSpan? timeout)
        {
            if (timeout == null) return 0;
            double ms = Math.Ceiling(timeout.Value.TotalMilliseconds);
            if (ms < 1 || ms > uint.MaxValue) throw new ArgumentOutOfRangeException(nameof(timeout));
            return (uint)ms;
        }

        void Live()
        {
            if (disposed) throw new ObjectDisposedException(nameof(Printer));
        }

        public void Dispose() => disposed = true;
    }

    /// <summary>Which sources answered a status read (POSIO_ANSWER_*).</summary>
    [Flags]
    public enum StatusSources : uint
    {
        None = 0,
        Printer = Constants.POSIO_ANSWER_PRINTER,   // DLE EOT 1
        Offline = Constants.POSIO_ANSWER_OFFLINE,   // DLE EOT 2
        Error = Constants.POSIO_ANSWER_ERROR,       // DLE EOT 3
        Paper = Constants.POSIO_ANSWER_PAPER,       // DLE EOT 4
        Queue = Constants.POSIO_ANSWER_QUEUE,       // a printer queue's own state
        UsbPort = Constants.POSIO_ANSWER_USB_PORT,  // the USB printer class's port status byte
    }

    /// <summary>
    /// A printer's decoded status. Each part is true, false, or null where no
    /// source that tells it answered: a printer that answers nothing is never
    /// online.
    /// </summary>
    public sealed class PrinterStatus
    {
        public StatusSources Answered { get; }
        public bool? Online { get; }
        public bool? CoverOpen { get; }
        public bool? PaperNearEnd { get; }
        public bool? PaperOut { get; }
        /// <summary>Paper being fed by the feed button.</summary>
        public bool? PaperFeedButton { get; }
        /// <summary>The drawer kick-out connector's pin 3 is high.</summary>
        public bool? DrawerPin3 { get; }
        public bool? RecoverableError { get; }
        public bool? UnrecoverableError { get; }
        public bool? AutoCutterError { get; }
        /// <summary>A printer queue only: paused.</summary>
        public bool? Paused { get; }
        /// <summary>The answers to DLE EOT 1, 2, 3 and 4; 0 where not answered.</summary>
        public byte[] Raw { get; }
        /// <summary>A printer queue only: PRINTER_INFO_2's Status and Attributes.</summary>
        public uint QueueStatus { get; }
        public uint QueueAttributes { get; }
        /// <summary>A USB device only: the port status byte, when answered.</summary>
        public uint UsbPortStatus { get; }

        internal unsafe PrinterStatus(ref PosioStatus s)
        {
            Answered = (StatusSources)s.answered;
            Online = Part(s.online); CoverOpen = Part(s.coverOpen); PaperNearEnd = Part(s.paperNearEnd);
            PaperOut = Part(s.paperOut); PaperFeedButton = Part(s.paperFeedButton); DrawerPin3 = Part(s.drawerPin3);
            RecoverableError = Part(s.recoverableError); UnrecoverableError = Part(s.unrecoverableError);
            AutoCutterError = Part(s.autoCutterError); Paused = Part(s.paused);
            Raw = new byte[4];
            for (int i = 0; i < 4; i++) Raw[i] = s.raw[i];
            QueueStatus = s.queueStatus; QueueAttributes = s.queueAttributes; UsbPortStatus = s.usbPortStatus;
        }

        static bool? Part(int value) =>
            value == Constants.POSIO_YES ? true : value == Constants.POSIO_NO ? (bool?)false : null;

        public override string ToString()
        {
            string Text(bool? v) => v == null ? "unknown" : v.Value ? "yes" : "no";
            return string.Format("online {0}, paper out {1}, near end {2}, cover open {3} (answered: {4})",
                                 Text(Online), Text(PaperOut), Text(PaperNearEnd), Text(CoverOpen), Answered);
        }
    }

    /// <summary>What became of a job (POSIO_JOB_*).</summary>
    public enum JobOutcome
    {
        /// <summary>The printer confirmed it had processed the whole job.</summary>
        Printed = Constants.POSIO_JOB_PRINTED,
        /// <summary>Sent; the printer gave no confirmation, only its status.</summary>
        SentUnconfirmed = Constants.POSIO_JOB_SENT_UNCONFIRMED,
        /// <summary>Refused before sending: see Code and Before.</summary>
        NotSent = Constants.POSIO_JOB_NOT_SENT,
        /// <summary>Sent, but the printer stopped during it: see After.</summary>
        Stopped = Constants.POSIO_JOB_STOPPED,
        /// <summary>Sent; nothing answered within the bound.</summary>
        NoAnswer = Constants.POSIO_JOB_NO_ANSWER,
        /// <summary>The link failed: Code holds its code.</summary>
        LinkError = Constants.POSIO_JOB_LINK_ERROR,
    }

    /// <summary>A job's outcome, with the status read before and after it.</summary>
    public sealed class JobResult
    {
        public JobOutcome Outcome { get; }
        /// <summary>The call's result: 0 for printed, else the code that says why not.</summary>
        public int Code { get; }
        public Result Result => (Result)Code;
        public string Name => Results.Name(Code);
        public string Sentence => Results.Meaning(Code);
        public bool Printed => Outcome == JobOutcome.Printed && Code == 0;
        /// <summary>Of the job's bytes, as the link took them.</summary>
        public uint BytesSent { get; }
        /// <summary>A printer queue's job id, else 0.</summary>
        public uint JobId { get; }
        public TimeSpan Elapsed { get; }
        /// <summary>The status read first (checkFirst), else all unknown.</summary>
        public PrinterStatus Before { get; }
        /// <summary>The status read after the job, where one was read.</summary>
        public PrinterStatus After { get; }
        /// <summary>The library's record of the failure, when the job failed and it kept one.</summary>
        public LastError Error { get; }

        internal JobResult(int code, ref PosioJob job, LastError error)
        {
            Code = code;
            Outcome = (JobOutcome)job.outcome;
            BytesSent = job.bytesSent;
            JobId = job.jobId;
            Elapsed = TimeSpan.FromMilliseconds(job.elapsedMs);
            Before = new PrinterStatus(ref job.statusBefore);
            After = new PrinterStatus(ref job.statusAfter);
            Error = error;
        }

        public override string ToString() => Outcome + (Code != 0 ? " (" + (Name ?? "0x" + Code.ToString("X")) + ")" : "");
    }

    /// <summary>The host lists: names the library finds, as strings.</summary>
    public static class HostLists
    {
        delegate int ListCall(byte[] list, out int count);

        public static IList<string> UsbPrinters() => Read(PosioNative.getUsbPrinters);
        public static IList<string> SerialPorts() => Read(PosioNative.getSerialPorts);
        public static IList<string> ParallelPorts() => Read(PosioNative.getParallelPorts);
        public static IList<string> LocalPrinters() => Read(PosioNative.getLocalPrinters);

        static IList<string> Read(ListCall call)
        {
            var list = new byte[Constants.POSIO_HOST_LIST_BYTES];
            PosioException.Check(call(list, out int count));
            var names = new List<string>();
            for (int at = 0; names.Count < count && at < list.Length;)
            {
                int end = Array.IndexOf(list, (byte)0, at);
                if (end < 0) end = list.Length;
                names.Add(FromCp936(list, at, end - at));
                at = end + 1;
            }
            return names;
        }

        /// <summary>Code page 936 text to a string, by the library's own conversion.</summary>
        public static string FromCp936(byte[] text, int offset, int count)
        {
            var src = new byte[count + 1];
            Buffer.BlockCopy(text, offset, src, 0, count);
            var dst = new char[count + 1];
            PosioNative.char2wchar936(src, dst);
            int n = Array.IndexOf(dst, '\0');
            return new string(dst, 0, n < 0 ? dst.Length : n);
        }
    }

    /// <summary>Serial settings.</summary>
    public static class SerialSettings
    {
        /// <summary>Applies a settings text such as "9600,n,8,1" (baud rate and parity) to dcb.</summary>
        public static DCB Apply(DCB dcb, string settings)
        {
            dcb.DCBlength = (uint)Marshal.SizeOf(typeof(DCB));
            PosioNative.setDCB(ref dcb, settings);
            return dcb;
        }
    }

    /// <summary>One-bit raster data.</summary>
    public static class Images
    {
        [DllImport("gdi32", ExactSpelling = true)]
        static extern int GetObjectW(IntPtr handle, int size, out BITMAP bitmap);

        /// <summary>The dot plane of a GDI bitmap: width x height bytes, 1 where a dot prints.</summary>
        public static byte[] ToDots(IntPtr hbitmap, out int width, out int height)
        {
            if (GetObjectW(hbitmap, Marshal.SizeOf(typeof(BITMAP)), out BITMAP info) == 0)
                throw new ArgumentException("not a GDI bitmap", nameof(hbitmap));
            width = info.bmWidth;
            height = info.bmHeight;
            var plane = new byte[(long)width * height];
            if (PosioNative.toSingleColorData(hbitmap, ref info, plane) != 1)
                throw new ArgumentException("the bitmap cannot be converted (depth " + info.bmBitsPixel + ")", nameof(hbitmap));
            return plane;
        }
    }

    /// <summary>A printer that answered a network search.</summary>
    public sealed class FoundPrinter
    {
        public string Address { get; internal set; }
        public string SubnetMask { get; internal set; }
        public string Gateway { get; internal set; }
        public byte[] Mac { get; internal set; }
        public ushort Port { get; internal set; }
        /// <summary>The MAC address as text: 00:1A:AB:00:00:42.</summary>
        public string MacText => BitConverter.ToString(Mac).Replace('-', ':');
        public override string ToString() => MacText + " " + Address + ":" + Port;
    }

    /// <summary>
    /// The network search. The library delivers its results as window messages;
    /// this runs a message-only window on a thread of its own with its own pump
    /// and gathers what arrives.
    /// </summary>
    public static class NetworkSearch
    {
        delegate IntPtr WndProc(IntPtr hwnd, uint msg, IntPtr wParam, IntPtr lParam);

        [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Unicode)]
        struct WNDCLASSW
        {
            public uint style; public WndProc lpfnWndProc; public int cbClsExtra, cbWndExtra;
            public IntPtr hInstance, hIcon, hCursor, hbrBackground;
            public string lpszMenuName, lpszClassName;
        }

        [StructLayout(LayoutKind.Sequential)]
        struct MSG { public IntPtr hwnd; public uint message; public IntPtr wParam, lParam; public uint time; public int x, y; }

        [DllImport("user32", CharSet = CharSet.Unicode, ExactSpelling = true)] static extern ushort RegisterClassW(ref WNDCLASSW c);
        [DllImport("user32", CharSet = CharSet.Unicode, ExactSpelling = true)]
        static extern IntPtr CreateWindowExW(uint ex, string cls, string name, uint style, int x, int y, int w, int h,
                                             IntPtr parent, IntPtr menu, IntPtr inst, IntPtr param);
        [DllImport("user32", ExactSpelling = true)] static extern IntPtr DefWindowProcW(IntPtr h, uint m, IntPtr w, IntPtr l);
        [DllImport("user32", ExactSpelling = true)] static extern bool DestroyWindow(IntPtr h);
        [DllImport("user32", ExactSpelling = true)] static extern bool PeekMessageW(out MSG m, IntPtr h, uint min, uint max, uint remove);
        [DllImport("user32", ExactSpelling = true)] static extern IntPtr DispatchMessageW(ref MSG m);
        [DllImport("user32", ExactSpelling = true)] static extern uint MsgWaitForMultipleObjects(uint n, IntPtr h, bool all, uint ms, uint mask);

        static readonly WndProc Proc = Receive;   // kept alive for the window's whole life
        static IntPtr windowVariable;              // the library keeps its address for good
        static List<FoundPrinter> gathering;
        static int registered;

        /// <summary>
        /// The host's own address as the library picks it (GetLocalIp: the last
        /// Ethernet adapter that is not a virtual one), or null when none qualifies.
        /// </summary>
        public static string LocalAddress()
        {
            var text = new char[64];
            if (PosioNative.GetLocalIp(text) != 0) return null;
            int n = Array.IndexOf(text, '\0');
            var address = new string(text, 0, n < 0 ? text.Length : n);
            return address.Length == 0 ? null : address;
        }

        /// <summary>The search from the address LocalAddress gives.</summary>
        public static IList<FoundPrinter> Find(byte[] request, TimeSpan wait)
            => Find(LocalAddress() ?? throw new InvalidOperationException("the host has no address to search from"),
                    request, wait);

        /// <summary>
        /// Broadcasts request from localIp (port 6000 to 255.255.255.255:1460) and
        /// returns the printers whose answers arrive within the time given.
        /// </summary>
        public static IList<FoundPrinter> Find(string localIp, byte[] request, TimeSpan wait)
        {
            var found = new List<FoundPrinter>();
            Exception failure = null;
            var pump = new Thread(() =>
            {
                try { Run(localIp, request, wait, found); } catch (Exception e) { failure = e; }
            });
            pump.Start();
            pump.Join();
            if (failure != null) throw failure;
            return found;
        }

        static void Run(string localIp, byte[] request, TimeSpan wait, List<FoundPrinter> found)
        {
            const string cls = "PosioNetSearch";
            if (Interlocked.Exchange(ref registered, 1) == 0)
            {
                var wc = new WNDCLASSW { lpfnWndProc = Proc, lpszClassName = cls };
                RegisterClassW(ref wc);
            }
            var hwnd = CreateWindowExW(0, cls, "", 0, 0, 0, 0, 0, new IntPtr(-3) /* HWND_MESSAGE */,
                                       IntPtr.Zero, IntPtr.Zero, IntPtr.Zero);
            if (hwnd == IntPtr.Zero) throw new InvalidOperationException("no message-only window");
            if (windowVariable == IntPtr.Zero) windowVariable = Marshal.AllocHGlobal(IntPtr.Size);
            Marshal.WriteIntPtr(windowVariable, hwnd);
            gathering = found;
            try
            {
                if (PosioNative.sendUDPDataSearchPrinter(windowVariable, localIp, request, request.Length) != 1)
                    throw new InvalidOperationException("the search request cannot be sent from " + localIp);
                var end = DateTime.UtcNow + wait;
                for (TimeSpan left; (left = end - DateTime.UtcNow) > TimeSpan.Zero;)
                {
                    MsgWaitForMultipleObjects(0, IntPtr.Zero, false, (uint)left.TotalMilliseconds, 0x04FF /* QS_ALLINPUT */);
                    while (PeekMessageW(out MSG m, IntPtr.Zero, 0, 0, 1)) DispatchMessageW(ref m);
                }
            }
            finally
            {
                Marshal.WriteIntPtr(windowVariable, IntPtr.Zero);  // later answers are dropped
                DestroyWindow(hwnd);
                gathering = null;
            }
        }

        static unsafe IntPtr Receive(IntPtr hwnd, uint msg, IntPtr wParam, IntPtr lParam)
        {
            if (msg != Constants.WM_NET_SEARCH_RESULT || lParam == IntPtr.Zero)
                return DefWindowProcW(hwnd, msg, wParam, lParam);
            var info = *(SearchPrinterParamInfo*)lParam;
            PosioNative.ReleasePrinterParamInfo(lParam);
            var mac = new byte[6];
            for (int i = 0; i < 6; i++) mac[i] = info.macAddr[i];
            gathering?.Add(new FoundPrinter
            {
                Address = Text(info.ipAddr), SubnetMask = Text(info.subnetMask), Gateway = Text(info.gateway),
                Mac = mac, Port = info.port,
            });
            return IntPtr.Zero;
        }

        static unsafe string Text(byte* s) => Marshal.PtrToStringAnsi((IntPtr)s);
    }
}

' The README example from VB.NET, and a few more calls, against the C#
' assembly Posio.Net.dll.
Imports System
Imports Posio
Imports Posio.Native

Module Hello
    Function Main(args As String()) As Integer
        Dim address As String = If(args.Length > 0, args(0), "127.0.0.1")
        Dim port As UShort = If(args.Length > 1, UShort.Parse(args(1)), CUShort(9100))
        Try
            Using printer As Printer = Printer.ConnectNetwork(address, port)
                printer.Send(New Byte() {&H1B, &H40})
                printer.Send(System.Text.Encoding.ASCII.GetBytes("Hello from VB" & Environment.NewLine))
                Dim status As Byte() = printer.Query(New Byte() {&H10, &H4, &H1}, 8)
                Console.WriteLine("status byte " & status(0).ToString("X2"))
                ' The decoded status: each part True, False or Nothing (not answered).
                Dim decoded As PrinterStatus = printer.ReadStatus(TimeSpan.FromSeconds(2))
                If Not decoded.Online.HasValue OrElse Not decoded.Online.Value Then Return 1
                Dim job As JobResult = printer.SendJob(New Byte() {&H1B, &H40, &HA}, True)
                Console.WriteLine("job: " & job.ToString())
                If job.Outcome <> JobOutcome.Printed Then Return 1
            End Using
        Catch e As PosioException
            Console.WriteLine(e.Code & " " & e.Name & ": " & e.Sentence)
            Return 1
        End Try
        ' A failing call gives its code and sentence.
        Try
            Printer.ConnectSpooler("no such printer")
            Return 1
        Catch e As PosioException
            Console.WriteLine("spooler: " & e.Name & ": " & e.Sentence)
            If e.Result <> Result.DrvOpen Then Return 1
        End Try
        Dim dcb As DCB = SerialSettings.Apply(New DCB(), "19200,e,8,1")
        Console.WriteLine("settings: " & dcb.BaudRate & " parity " & dcb.Parity)
        Console.WriteLine("parallel ports: " & String.Join(" ", HostLists.ParallelPorts()))
        Console.WriteLine("bits: " & PosioNative.GetSystemBits())
        Return If(dcb.BaudRate = 19200UI AndAlso dcb.Parity = 2, 0, 1)
    End Function
End Module

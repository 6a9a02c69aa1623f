// The reference for the roster benchmark: .NET's BinaryFormatter saving and loading the same full
// roster (six players, every shop item bought) in memory, under mono.
//   mono RosterBench.exe [stream-out-file]
using System;
using System.Diagnostics;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;

public class Parametros {
  [Serializable]
  public class GameData {
    public int numeroUsuarios = 6;
    public int[] vectorDataScoresMasivo = {120, 45, 300, 7, 88, 1500};
    public int[] vectorDataIdsMasivo = {101, 102, 103, 104, 105, 106};
    public int[] vectorDataGeneroMasivo = {0, 1, 1, 0, 1, 0};
    public int[] vectorDataEdadMasivo = {4, 5, 6, 7, 8, 5};
    public string[] vectorDataNamesMasivo = {"Ana", "Lucía", "Mateo", "Hugo", "Martina", "Zoë"};
    public int[,] tiendaDataColours = Full(5);
    public int[,] tiendaDataSize = Full(5);
    public int[,] tiendaDataAccesories = Full(10);

    static int[,] Full(int rows) {
      var g = new int[rows, 6];
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 6; ++c) g[r, c] = 1;
      return g;
    }
  }
}

public static class RosterBench {
  static double NsPerOp(Action op, double seconds) {
    for (int i = 0; i < 2000; ++i) op();  // warm-up: JIT and caches
    long n = 0;
    var sw = Stopwatch.StartNew();
    while (sw.Elapsed.TotalSeconds < seconds) {
      for (int i = 0; i < 200; ++i) op();
      n += 200;
    }
    return sw.Elapsed.TotalMilliseconds * 1e6 / n;
  }

  public static int Main(string[] args) {
    var data = new Parametros.GameData();
    var formatter = new BinaryFormatter();
    byte[] bytes;
    using (var ms = new MemoryStream()) {
      formatter.Serialize(ms, data);
      bytes = ms.ToArray();
    }
    if (args.Length > 0) File.WriteAllBytes(args[0], bytes);
    double save = NsPerOp(() => {
      using (var ms = new MemoryStream()) formatter.Serialize(ms, data);
    }, 1.0);
    double load = NsPerOp(() => {
      using (var ms = new MemoryStream(bytes)) formatter.Deserialize(ms);
    }, 1.0);
    Console.WriteLine("RESULT save_ns={0:F0} load_ns={1:F0} bytes={2}", save, load, bytes.Length);
    return 0;
  }
}

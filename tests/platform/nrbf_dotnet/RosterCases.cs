// Writes roster files with .NET's BinaryFormatter and prints what a roster file holds,
// so the C++ reader and writer can be checked against the real runtime.
//   RosterCases.exe write CASE FILE   writes one of the named cases
//   RosterCases.exe read FILE         prints the record, one member a line
using System;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;

public class Parametros
{
    [Serializable]
    public class GameData
    {
        public int numeroUsuarios;
        public int[] vectorDataScoresMasivo;
        public int[] vectorDataIdsMasivo;
        public int[] vectorDataGeneroMasivo;
        public int[] vectorDataEdadMasivo;
        public string[] vectorDataNamesMasivo;
        public int[,] tiendaDataColours;
        public int[,] tiendaDataSize;
        public int[,] tiendaDataAccesories;
    }
}

public static class RosterCases
{
    // A string equal to s but a separate instance.
    static string Copy(string s) { return new string(s.ToCharArray()); }

    static int[,] Grid(int rows, int cols, int seed)
    {
        var g = new int[rows, cols];
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++)
                g[r, c] = seed == 0 ? 0 : (r * 31 + c * 7 + seed) % 3 == 0 ? 1 : 0;
        return g;
    }

    static Parametros.GameData Fresh()
    {
        var d = new Parametros.GameData();
        d.numeroUsuarios = 0;
        d.vectorDataScoresMasivo = new int[6];
        d.vectorDataIdsMasivo = new int[6];
        d.vectorDataGeneroMasivo = new int[6];
        d.vectorDataEdadMasivo = new int[6];
        string me = "Me";
        d.vectorDataNamesMasivo = new string[] { me, me, me, me, me, me };
        d.tiendaDataColours = new int[5, 6];
        d.tiendaDataSize = new int[5, 6];
        d.tiendaDataAccesories = new int[10, 6];
        return d;
    }

    static Parametros.GameData Make(string name)
    {
        var d = Fresh();
        switch (name)
        {
            case "fresh":
                break;
            case "three":
                d.numeroUsuarios = 3;
                d.vectorDataScoresMasivo = new int[] { 12, 0, 7, 0, 0, 0 };
                d.vectorDataIdsMasivo = new int[] { 101, 0, 1234567, 0, 0, 0 };
                d.vectorDataGeneroMasivo = new int[] { 0, 1, 1, 0, 0, 0 };
                d.vectorDataEdadMasivo = new int[] { 5, 6, 8, 0, 0, 0 };
                d.vectorDataNamesMasivo = new string[] { "Ana", Copy("Ana"), "Luis", "Me", "Me", "Me" };
                d.tiendaDataColours = Grid(5, 6, 1);
                d.tiendaDataSize = Grid(5, 6, 2);
                d.tiendaDataAccesories = Grid(10, 6, 3);
                break;
            case "six":
                d.numeroUsuarios = 6;
                d.vectorDataScoresMasivo = new int[] { 1, 2, 3, 4, 2147483647, -2147483648 };
                d.vectorDataIdsMasivo = new int[] { 7, 8, 9, 10, 11, -1 };
                d.vectorDataGeneroMasivo = new int[] { 0, 1, 0, 1, 0, 1 };
                d.vectorDataEdadMasivo = new int[] { 4, 5, 6, 7, 8, 4 };
                d.vectorDataNamesMasivo = new string[] { "Ana", "Luis", "Marta", "Pablo", "Sara", "Leo" };
                d.tiendaDataColours = Grid(5, 6, 4);
                d.tiendaDataSize = Grid(5, 6, 5);
                d.tiendaDataAccesories = Grid(10, 6, 6);
                break;
            case "long":
                d.numeroUsuarios = 6;
                d.vectorDataNamesMasivo = new string[] {
                    "Jos\u00e9 Mar\u00eda", "Zo\u00eb \u00d1and\u00fa", "\U0001F41C\U0001F338", new string('a', 200),
                    new string('\u00e9', 70), "" };
                break;
            case "nulls":
                d.numeroUsuarios = 2;
                d.vectorDataNamesMasivo = new string[] { null, "Ana", null, null, "Me", null };
                break;
            case "shapes":
                // Lengths other than a new record's, and runs of 1, 2, 255, 256 and 82 nulls.
                d.numeroUsuarios = -5;
                d.vectorDataScoresMasivo = new int[0];
                d.vectorDataIdsMasivo = new int[] { 42 };
                d.vectorDataGeneroMasivo = new int[300];
                for (int i = 0; i < 300; i++) d.vectorDataGeneroMasivo[i] = i * 1000003;
                d.vectorDataEdadMasivo = new int[] { 1, 2, 3, 4, 5, 6, 7, 8 };
                var names = new string[600];
                names[0] = "x";
                names[3] = "y";
                names[259] = "z";
                names[516] = "w";
                names[599] = "x";
                d.vectorDataNamesMasivo = names;
                d.tiendaDataColours = Grid(3, 7, 1);
                d.tiendaDataSize = new int[0, 6];
                d.tiendaDataAccesories = Grid(1, 1, 2);
                break;
            default:
                throw new ArgumentException("unknown case " + name);
        }
        return d;
    }

    static string Ints(int[] v)
    {
        if (v == null) return "null";
        var sb = new StringBuilder("[");
        for (int i = 0; i < v.Length; i++) { if (i > 0) sb.Append(','); sb.Append(v[i]); }
        return sb.Append(']').ToString();
    }

    static string Grid(int[,] g)
    {
        if (g == null) return "null";
        var sb = new StringBuilder();
        sb.Append(g.GetLength(0)).Append('x').Append(g.GetLength(1)).Append('[');
        bool first = true;
        for (int r = 0; r < g.GetLength(0); r++)
            for (int c = 0; c < g.GetLength(1); c++) { if (!first) sb.Append(','); first = false; sb.Append(g[r, c]); }
        return sb.Append(']').ToString();
    }

    // Strings as hex of their UTF-8 bytes, so the console encoding plays no part.
    static string Names(string[] v)
    {
        if (v == null) return "null";
        var sb = new StringBuilder("[");
        for (int i = 0; i < v.Length; i++)
        {
            if (i > 0) sb.Append(',');
            if (v[i] == null) { sb.Append("null"); continue; }
            sb.Append('"');
            foreach (byte b in Encoding.UTF8.GetBytes(v[i])) sb.Append(b.ToString("x2"));
            sb.Append('"');
        }
        return sb.Append(']').ToString();
    }

    // For each entry the index of the first entry that is the same instance (-1 for null).
    static string Same(string[] v)
    {
        if (v == null) return "null";
        var sb = new StringBuilder("[");
        for (int i = 0; i < v.Length; i++)
        {
            if (i > 0) sb.Append(',');
            int first = -1;
            if (v[i] != null)
                for (int j = 0; j <= i; j++)
                    if (object.ReferenceEquals(v[i], v[j])) { first = j; break; }
            sb.Append(first);
        }
        return sb.Append(']').ToString();
    }

    public static int Main(string[] args)
    {
        try
        {
            var f = new BinaryFormatter();
            if (args.Length == 3 && args[0] == "write")
            {
                using (var s = File.Create(args[2])) f.Serialize(s, Make(args[1]));
                return 0;
            }
            if (args.Length == 2 && args[0] == "read")
            {
                object o;
                using (var s = File.OpenRead(args[1])) o = f.Deserialize(s);
                var d = (Parametros.GameData)o;
                var w = new StringBuilder();
                w.Append("numeroUsuarios=").Append(d.numeroUsuarios).Append('\n');
                w.Append("vectorDataScoresMasivo=").Append(Ints(d.vectorDataScoresMasivo)).Append('\n');
                w.Append("vectorDataIdsMasivo=").Append(Ints(d.vectorDataIdsMasivo)).Append('\n');
                w.Append("vectorDataGeneroMasivo=").Append(Ints(d.vectorDataGeneroMasivo)).Append('\n');
                w.Append("vectorDataEdadMasivo=").Append(Ints(d.vectorDataEdadMasivo)).Append('\n');
                w.Append("vectorDataNamesMasivo=").Append(Names(d.vectorDataNamesMasivo)).Append('\n');
                w.Append("sameInstance=").Append(Same(d.vectorDataNamesMasivo)).Append('\n');
                w.Append("tiendaDataColours=").Append(Grid(d.tiendaDataColours)).Append('\n');
                w.Append("tiendaDataSize=").Append(Grid(d.tiendaDataSize)).Append('\n');
                w.Append("tiendaDataAccesories=").Append(Grid(d.tiendaDataAccesories)).Append('\n');
                Console.Out.Write(w.ToString());
                return 0;
            }
            Console.Error.WriteLine("usage: RosterCases.exe write CASE FILE | read FILE");
            return 2;
        }
        catch (Exception e)
        {
            Console.Error.WriteLine(e.GetType().Name + ": " + e.Message);
            return 1;
        }
    }
}

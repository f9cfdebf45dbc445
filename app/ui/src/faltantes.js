// The clip files of the open project that cannot be found: grouped by volume, and by whether the
// volume is connected (its root is there but the files are not).
import { paths_exist, volume_of_path } from "./motor.js";

const mismo = (a, b) =>
  a && b && a.total === b.total && a.ausentes.join() === b.ausentes.join() && a.raices.join() === b.raices.join();

// One full check: the volume roots first, then only the files not on a missing volume.
export async function missing_media(archivos, { existen = paths_exist, plataforma = "linux" } = {}) {
  const volumenes = archivos.map((a) => volume_of_path(a, plataforma));
  const raices = [...new Set(volumenes.filter(Boolean).map((v) => v.raiz))];
  const hay = raices.length ? await existen(raices) : [];
  const sin_volumen = new Set(raices.filter((r, i) => !hay[i]));
  const a_mirar = archivos.map((a, i) => i).filter((i) => !(volumenes[i] && sin_volumen.has(volumenes[i].raiz)));
  const estan = a_mirar.length ? await existen(a_mirar.map((i) => archivos[i])) : [];
  const falta = archivos.map((a, i) => Boolean(volumenes[i] && sin_volumen.has(volumenes[i].raiz)));
  a_mirar.forEach((i, k) => (falta[i] = !estan[k]));
  const grupos = new Map();
  const ausentes = [];
  falta.forEach((f, i) => {
    if (!f) return;
    ausentes.push(i);
    const v = volumenes[i];
    const conectado = !(v && sin_volumen.has(v.raiz));
    const clave = `${conectado}\u0000${v ? v.nombre : ""}`;
    const g = grupos.get(clave) || { disco: v ? v.nombre : null, conectado, n: 0 };
    g.n += 1;
    grupos.set(clave, g);
  });
  const faltan = [...grupos.values()].sort((a, b) => a.conectado - b.conectado || b.n - a.n);
  return { total: archivos.length, faltan, ausentes, raices: [...sin_volumen].sort() };
}

// Watches the open project's files; the handler hears only results that differ from the last one.
// `ligera` redoes the full check only when the number of files or the set of missing roots changed.
export function missing_media_watch(handler, opciones = {}) {
  const existen = opciones.existen || paths_exist;
  let ultimo = null;
  const completa = async (archivos) => {
    const r = await missing_media(archivos, { ...opciones, existen });
    if (!mismo(r, ultimo)) {
      ultimo = r;
      handler(r);
    }
    return r;
  };
  const ligera = async (archivos) => {
    if (!ultimo || ultimo.total !== archivos.length) return completa(archivos);
    const volumenes = archivos.map((a) => volume_of_path(a, opciones.plataforma || "linux"));
    const raices = [...new Set(volumenes.filter(Boolean).map((v) => v.raiz))];
    const hay = raices.length ? await existen(raices) : [];
    const faltan = raices.filter((r, i) => !hay[i]).sort();
    if (faltan.join() !== ultimo.raices.join()) return completa(archivos);
    return ultimo;
  };
  return { completa, ligera, ultimo: () => ultimo };
}

// Whether a result covering every file of the table disagrees with the table's own marks
// (`faltas[i]` true for a file the table shows as missing): then the table is read again.
export function disagrees_with_table(resultado, faltas) {
  if (!resultado || resultado.total !== faltas.length) return false;
  const ausentes = new Set(resultado.ausentes);
  return faltas.some((f, i) => Boolean(f) !== ausentes.has(i));
}

// The notice of a result, two lines built from the catalogue section `sinDisco`; null when
// nothing is missing.
export function missing_media_notice(r, t) {
  if (!r || !r.ausentes.length) return null;
  const nombre = (g) => (g.disco && g.disco.startsWith("\\\\") ? t.red(g.disco) : g.disco);
  const fuera = r.faltan.filter((g) => !g.conectado);
  const movidos = r.faltan.filter((g) => g.conectado).reduce((n, g) => n + g.n, 0);
  if (!fuera.length) return [t.movidos(movidos), t.ponerlos];
  let primera;
  if (fuera.length === 1) {
    primera = t.uno(nombre(fuera[0]));
    if (fuera[0].n < r.total) primera += `: ${t.faltan(fuera[0].n)}`;
  } else {
    const partes = fuera.map((g) => `${nombre(g)} (${t.clips(g.n)})`);
    primera = t.varios(`${partes.slice(0, -1).join(", ")} ${t.y} ${partes.at(-1)}`);
  }
  return [`${primera}.`, movidos ? `${t.conectar} ${t.movidos(movidos)}` : t.conectar];
}

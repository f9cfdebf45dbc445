// Sorting what the user dropped into cameras (a folder, or exactly some files of one) and
// microphone groups, the whole-disk refusal, the names a new project and its cameras get, the
// microphone source sent to the engine and the analysis time estimate.
import { volume_of_path } from "./motor.js";

const partes = (ruta) => ruta.split("/").filter(Boolean);
const limpia = (ruta) => (ruta.endsWith("/") ? ruta.replace(/\/+$/, "") || "/" : ruta);
const padre = (ruta) => {
  const r = limpia(ruta);
  const i = r.lastIndexOf("/");
  return i <= 0 ? "/" : r.slice(0, i);
};
const nombre = (ruta) => partes(ruta).pop() || "";
const dentro = (ruta, carpeta) => carpeta === "/" ? ruta !== "/" : ruta.startsWith(carpeta + "/");
const dentro_o_igual = (ruta, carpeta) => ruta === carpeta || dentro(ruta, carpeta);
export const extension = (ruta) => {
  const n = nombre(ruta);
  const i = n.lastIndexOf(".");
  return i > 0 ? n.slice(i).toLowerCase() : "";
};

// A whole disk: "/" or a volume's own folder (`volume_of_path`).
export function es_disco_entero(ruta) {
  const r = limpia(ruta);
  return r === "/" || volume_of_path(r)?.raiz === r;
}

const TARJETA = /^(dcim|private|m4root|clip|avchd|bdmv|stream|proxy|proxies|\d{3}[A-Za-z_]{2,}\w*)$/i;
const GRABADORA = /^(zoom\d+|folder\d+|\d{3}[A-Za-z_]*)$/i;

// `archivos`: what the listing found; `soltadas`: the dropped paths; `reglas`: the engine's
// `extensiones`. Answers {camaras, micros, bases, sueltosRaiz, audios}.
export function clasificar(archivos, soltadas, reglas) {
  const exts = (l) => new Set((l || []).map((e) => e.toLowerCase()));
  const video = exts(reglas.video), foto = exts(reglas.foto), audio = exts(reglas.audio);
  const ajenas = new Set((reglas.carpetas_ajenas || []).map((n) => n.toLowerCase()));
  const programa = new Set(reglas.carpetas_programa || []);
  const salida = reglas.salida;
  const videos = [], fotos = [], audios = [];
  for (const a of archivos) {
    const p = partes(a);
    const n = p[p.length - 1] || "";
    if (n.startsWith(".") || /_proxy\.[^.]+$/i.test(n)) continue;
    let ajena = false, conSalida = false, deProgramas = false;
    for (let i = 0; i < p.length - 1; i++) {
      if (ajenas.has(p[i].toLowerCase())) ajena = true;
      if (p[i] === salida) conSalida = true;
      if (programa.has(p[i])) deProgramas = true;
    }
    if (ajena) continue;
    const e = extension(n);
    if (video.has(e) && !conSalida) videos.push(a);
    else if (foto.has(e) && !conSalida) fotos.push(a);
    if (audio.has(e) && !deProgramas) audios.push(a);
  }
  const medios = [...videos, ...fotos];
  const esVideo = new Set(videos);
  const listados = new Set(archivos);
  const raices = soltadas.map(limpia);
  const esMedio = new Set(medios);
  const bases = raices.filter((r) => !listados.has(r));

  const enteras = [];
  const deArchivos = [];
  let sueltosRaiz = 0;
  const examinar = (carpeta, suyos, raiz) => {
    const desde = carpeta === "/" ? 1 : carpeta.length + 1;
    const directos = [];
    const porSub = new Map(); // first folder below -> its media
    for (const m of suyos) {
      const corte = m.indexOf("/", desde);
      if (corte < 0) {
        directos.push(m);
        continue;
      }
      const sub = m.slice(0, corte);
      if (!porSub.has(sub)) porSub.set(sub, []);
      porSub.get(sub).push(m);
    }
    const subs = [...porSub.keys()];
    if (!subs.length || subs.every((s) => TARJETA.test(nombre(s))) || (directos.length && !raiz)) {
      enteras.push(carpeta);
      return;
    }
    const bajo = (s) => porSub.get(s);
    if (raiz && directos.length) {
      deArchivos.push({ carpeta, videos: directos.filter((m) => esVideo.has(m)), archivos: directos });
      sueltosRaiz += directos.length;
      for (const s of subs) examinar(s, bajo(s), false);
    } else if (subs.length === 1) examinar(subs[0], bajo(subs[0]), raiz);
    else for (const s of subs) examinar(s, bajo(s), false);
  };
  // Each file goes to its nearest folder of a set by walking up its path once.
  // With `todas`, to every folder of the set above it.
  const repartir = (lista, carpetas, todas = false) => {
    const conjunto = new Set(carpetas);
    const por = new Map(carpetas.map((c) => [c, []]));
    for (const m of lista) {
      for (let p = padre(m); ; p = padre(p)) {
        if (conjunto.has(p)) {
          por.get(p).push(m);
          if (!todas) break;
        }
        if (p === "/") break;
      }
    }
    return por;
  };
  const porBase = repartir(medios, bases, true);
  for (const b of bases) {
    const suyos = porBase.get(b);
    if (suyos.length) examinar(b, suyos, true);
  }
  for (const r of raices.filter((r) => esMedio.has(r))) deArchivos.push({ carpeta: padre(r), videos: esVideo.has(r) ? [r] : [], archivos: [r] });

  const unicas = [...new Set(enteras)];
  const finales = unicas.filter((c) => !unicas.some((o) => o !== c && dentro(c, o)));
  const porCarpeta = new Map();
  for (const c of deArchivos) {
    if (finales.some((e) => dentro_o_igual(c.carpeta, e))) continue;
    const previa = porCarpeta.get(c.carpeta) || { carpeta: c.carpeta, videos: [], archivos: [] };
    previa.videos = [...new Set([...previa.videos, ...c.videos])];
    previa.archivos = [...new Set([...previa.archivos, ...c.archivos])];
    porCarpeta.set(c.carpeta, previa);
  }
  const porCamara = repartir(videos, finales);
  const camaras = [...finales.map((carpeta) => ({ carpeta, videos: porCamara.get(carpeta) })), ...porCarpeta.values()].sort(
    (a, b) => (a.carpeta < b.carpeta ? -1 : a.carpeta > b.carpeta ? 1 : 0),
  );

  const conMedioDirecto = new Set(medios.map(padre));
  const grupos = new Map();
  for (const a of audios) {
    let g = padre(a);
    if (GRABADORA.test(nombre(g)) && !conMedioDirecto.has(g)) g = padre(g);
    if (!grupos.has(g)) grupos.set(g, []);
    grupos.get(g).push(a);
  }
  const micros = [...grupos.keys()].sort().map((carpeta) => ({ carpeta, archivos: grupos.get(carpeta) }));
  return { camaras, micros, bases, sueltosRaiz, audios };
}

// The microphone source sent to the engine: {carpeta, archivos?} or null.
export function fuente_microfonos(micros, bases, audios, aMano = null) {
  if (!micros.length) return aMano ? { carpeta: aMano } : null;
  const listas = micros.map((g) => partes(g.carpeta));
  const comun = [];
  for (let i = 0; listas.every((l) => i < l.length && l[i] === listas[0][i]); i++) comun.push(listas[0][i]);
  const carpeta = "/" + comun.join("/");
  if (bases.some((b) => dentro_o_igual(carpeta, limpia(b)))) {
    const agrupados = new Set(micros.flatMap((g) => g.archivos));
    const quitado = audios.some((a) => dentro(a, carpeta) && !agrupados.has(a));
    return quitado ? { carpeta, archivos: [...agrupados] } : { carpeta };
  }
  const mayor = micros.reduce((m, g) => (g.archivos.length > m.archivos.length ? g : m));
  return { carpeta: mayor.carpeta, archivos: mayor.archivos };
}

// A path as the engine takes it in a file list: relative to its folder when inside it.
export const relativa = (carpeta, ruta) => (dentro(ruta, carpeta) ? ruta.slice(carpeta.length + (carpeta === "/" ? 0 : 1)) : ruta);
export const sueltos_json = (sueltos) =>
  JSON.stringify(Object.fromEntries(Object.entries(sueltos).map(([c, l]) => [c, l.map((r) => relativa(c, r))])));

const GENERICO = /^(video|videos|clip|clips|bandeja|footage|material|raw|crudo|crudos|dcim|private|m4root|avchd|bdmv|stream|\d[A-Za-z0-9_]*|(cam|camara|camera)[\s_-]*[A-Za-z0-9]?\d*)$/i;

// The suggested project name from the usable cameras' folders, or "".
export function sugerir_nombre(carpetas) {
  if (!carpetas.length) return "";
  const listas = carpetas.map(partes);
  const primera = listas[0];
  const salto = primera[0] === "Volumes" ? 2 : 3;
  for (let i = primera.length - 1; i >= salto; i--) {
    const c = primera[i];
    if (listas.every((l) => l[i] === c) && !GENERICO.test(c)) return c;
  }
  return "";
}

// `base` made free among `usados`: " 2", " 3"… appended.
export function libre(base, usados) {
  const u = new Set(usados);
  if (!u.has(base)) return base;
  for (let n = 2; ; n++) if (!u.has(`${base} ${n}`)) return `${base} ${n}`;
}
export const nombre_camara = (carpeta, usados) => libre(nombre(carpeta), usados);
export const sin_igual = (texto) => texto.replaceAll("=", "");

// The new project's folder: the projects folder joined with the safe name; a path in the list, or
// one where `estado` finds a project, takes the next " N".
export async function carpeta_nueva(carpetaProyectos, nombreProyecto, lista, hay_proyecto) {
  const base = `${limpia(carpetaProyectos)}/${nombreProyecto.replace(/[/:]/g, "-")}`.replace(/^\/\//, "/");
  const enLista = new Set(lista.map(limpia));
  for (let n = 1; ; n++) {
    const c = n === 1 ? base : `${base} ${n}`;
    if (enLista.has(c)) continue;
    if (await hay_proyecto(c)) continue;
    return c;
  }
}

// The analysis estimate in minutes [min, max], or null; `mic` the microphone part in seconds or
// undefined while unknown, 0 without a source.
export function estimar(inspeccion, { precision = "normal", transcribir = true, discursos = false, foco = false }, mic) {
  if (!inspeccion) return null;
  const e = inspeccion.estimado;
  if (!e) return inspeccion.estimado_min ?? null;
  if (mic === undefined) return null;
  const [m0, m1] = Array.isArray(mic) ? mic : [mic, mic];
  const factor = e.precision?.[precision] ?? 1;
  const r = (k) => e[k] || [0, 0];
  let a = r("lectura_s")[0] * factor, b = r("lectura_s")[1] * factor;
  const sumar = (k) => ((a += r(k)[0]), (b += r(k)[1]));
  if (transcribir || discursos) sumar("transcripcion_s");
  if (discursos) sumar("discursos_s");
  if (foco) sumar("foco_s");
  return [Math.floor((a + m0) / 60), Math.ceil((b + m1) / 60)];
}

// The cameras an existing project saves: those of the list it already had, plus the new usable
// ones; `fuera` holds every folder of the project that left the list while editing. Answers the
// `camaras` arguments, or null when nothing changed.
export function guardar_camaras(dir, antes, lista, usable, fuera) {
  const tenia = new Set(antes.map((c) => c.carpeta));
  const guardar = lista.filter((c) => tenia.has(c.carpeta) || usable(c.carpeta)).map(({ nombre, carpeta }) => ({ nombre, carpeta }));
  const enteras = guardar.filter((c) => fuera.has(c.carpeta)).map((c) => c.carpeta);
  const igual = guardar.length === antes.length && guardar.every((c, i) => c.nombre === antes[i].nombre && c.carpeta === antes[i].carpeta);
  if (!guardar.length || (igual && !enteras.length)) return null;
  return ["camaras", "--proyecto", dir, ...guardar.flatMap((c) => ["--camara", `${c.nombre}=${c.carpeta}`]), ...enteras.flatMap((c) => ["--entera", c])];
}

// The `audio` arguments after `--proyecto` from the old source and phrases to the new ones
// (sources {carpeta, archivos?} or null), or null when nothing changed.
export function cambio_microfonos(antes, frasesAntes, despues, frases) {
  const lista = (f) => (f?.archivos ? [...f.archivos].sort() : null);
  if (!despues) return antes ? ["--quitar"] : null;
  const la = lista(antes), ld = lista(despues);
  if (antes && antes.carpeta === despues.carpeta && JSON.stringify(la) === JSON.stringify(ld) && (frasesAntes || "") === (frases || "")) return null;
  return ["--carpeta", despues.carpeta,
    ...(la || ld ? ["--archivos", JSON.stringify((despues.archivos || []).map((a) => relativa(despues.carpeta, a)))] : []),
    "--frases", frases || ""];
}

// The camera-list screen's `audio` arguments for the chosen folder: a change of folder, or of the
// phrases while a folder is chosen; null when neither.
export function audio_de_lista(carpetaAntes, carpeta, frasesAntes, frases) {
  if ((carpeta || null) === (carpetaAntes || null) && (!carpeta || (frases || "") === (frasesAntes || ""))) return null;
  return carpeta ? ["--carpeta", carpeta, "--frases", frases || ""] : ["--quitar"];
}

// The analysis options `crear` takes after its own: precision, the preview pass, focus on people,
// the camera audio under every shot.
export const opciones_analisis = ({ precision = "normal", previa = true, foco = false, audioCamara = false }) =>
  ["--precision", precision, ...(previa ? ["--previa"] : []), ...(foco ? ["--foco-personas"] : []), ...(audioCamara ? ["--audio-camara"] : [])];

// The clock camera's position among the usable cameras; it counts only with two or more of them.
export function indice_hora(hora, usables) {
  if (!hora || usables.length < 2) return null;
  const i = usables.findIndex((c) => c.carpeta === hora);
  return i < 0 ? null : i;
}

// Undoing a removal: the item goes back to its old position unless it is already there again.
export function devolver(lista, item, posicion, mismo = (a, b) => a.carpeta === b.carpeta) {
  if (lista.some((x) => mismo(x, item))) return lista;
  const l = [...lista];
  l.splice(Math.min(posicion, l.length), 0, item);
  return l;
}

// The new project's summary line: material, speeches, microphones, sequence and precision, and
// the estimate when there is one (`estimacion` already written).
export function linea_resumen({ videos, discursos, idiomaDiscursos, mic, secuencia, precision, previa, estimacion }, t) {
  if (!videos) return "";
  const partes = [t.cuentaVideos(videos)];
  if (discursos === true) partes.push(t.resConDiscursos(t.idiomaMinuscula(idiomaDiscursos)));
  else if (discursos === false) partes.push(t.resSinDiscursos);
  if (mic) partes.push(t.resMic);
  partes.push(t.resSecuencia(t.orientaciones[secuencia].toLowerCase()));
  partes.push(t.resPrecision(t.precisiones[precision].toLowerCase(), previa));
  if (estimacion) partes.push(`${t.estimado} ${estimacion}`);
  return partes.join(" · ");
}

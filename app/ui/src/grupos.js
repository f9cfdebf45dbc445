// The sidebar's project groups, the project menu, a project's copy and its leaving the lists.
// Groups are {id, nombre, proyectos, abierta}; every function answers new values.

export const grupo_de = (carpetas, dir) => (carpetas || []).find((g) => g.proyectos.includes(dir)) || null;

// "Carpeta nueva", then " 2", " 3"… while the name is taken.
export function nombre_grupo_nuevo(carpetas, base) {
  const usados = new Set((carpetas || []).map((g) => g.nombre));
  if (!usados.has(base)) return base;
  let n = 2;
  while (usados.has(`${base} ${n}`)) n++;
  return `${base} ${n}`;
}

// A new open group after the others, empty or holding `dir` (taken out of any other).
export function grupo_nuevo(carpetas, base, dir = null, id = globalThis.crypto.randomUUID()) {
  const sin = dir ? sacar_de_grupos(carpetas, dir) : [...(carpetas || [])];
  const g = { id, nombre: nombre_grupo_nuevo(carpetas, base), proyectos: dir ? [dir] : [], abierta: true };
  return { carpetas: [...sin, g], id };
}

export const sacar_de_grupos = (carpetas, dir) =>
  (carpetas || []).map((g) => (g.proyectos.includes(dir) ? { ...g, proyectos: g.proyectos.filter((p) => p !== dir) } : g));

// Out of every group, appended to `id`'s list; a null id leaves it ungrouped.
export function mover_a_grupo(carpetas, dir, id) {
  return sacar_de_grupos(carpetas, dir).map((g) => (g.id === id ? { ...g, proyectos: [...g.proyectos, dir] } : g));
}

export const quitar_grupo = (carpetas, id) => (carpetas || []).filter((g) => g.id !== id);

export const cambiar_grupo = (carpetas, id, cambio) => (carpetas || []).map((g) => (g.id === id ? { ...g, ...cambio } : g));

// The preferences' change that makes a project leave the application.
export function olvidar_proyecto(p, dir) {
  const sin = (o) => {
    const { [dir]: _, ...resto } = o || {};
    return resto;
  };
  return {
    proyectos: (p.proyectos || []).filter((x) => x !== dir),
    reanudar: sin(p.reanudar), borradores: sin(p.borradores), espacio: sin(p.espacio),
    ofrecidaLiberar: (p.ofrecidaLiberar || []).filter((x) => x !== dir),
    carpetas: sacar_de_grupos(p.carpetas, dir),
  };
}

// Releasing a drag over a header: the sidebar's own header takes the project out of its group.
export const soltar_en = (carpetas, dir, destino) => mover_a_grupo(carpetas, dir, destino === "fuera" ? null : destino);
// A press becomes a drag once the pointer moved 5 px.
export const es_arrastre = (desde, hasta) => Math.hypot(hasta.x - desde.x, hasta.y - desde.y) >= 5;

// A folder name made safe: "/" and ":" become "-"; on Windows also \ * ? " < > | and no trailing dots or blanks.
export function nombre_seguro(nombre, plat = "linux") {
  if (plat !== "windows") return nombre.replace(/[/:]/g, "-");
  return nombre.replace(/[/:\\*?"<>|]/g, "-").replace(/[. ]+$/, "");
}

// "Name (copia)", "Name (copia 2)" … "Name (copia 49)".
export function nombres_de_copia(nombre, palabra) {
  return Array.from({ length: 49 }, (_, i) => `${nombre} (${palabra}${i ? ` ${i + 1}` : ""})`);
}

const padre = (dir) => {
  const d = dir.replace(/\/+$/, "");
  const i = d.lastIndexOf("/");
  return i <= 0 ? "/" : d.slice(0, i);
};
const junto = (base, nombre) => (base === "/" ? `/${nombre}` : `${base}/${nombre}`);

// `duplicar` beside the source under the first free name; a folder in the list is skipped and
// `proyecto_existe` moves on. Answers {dir, nombre}; any other failure is thrown.
export async function duplicar_proyecto({ dir, nombre, palabra, lista, consultar, plat = "linux" }) {
  const en_lista = new Set(lista);
  let ultimo = null;
  for (const n of nombres_de_copia(nombre, palabra)) {
    const destino = junto(padre(dir), nombre_seguro(n, plat));
    if (en_lista.has(destino)) continue;
    try {
      await consultar(["duplicar", "--proyecto", dir, "--destino", destino, "--nombre", n]);
      return { dir: destino, nombre: n };
    } catch (e) {
      if (e?.evento?.codigo !== "proyecto_existe") throw e;
      ultimo = e;
    }
  }
  throw ultimo || new Error("duplicar");
}

// The copy right after the source in the list and in its group.
export function sumar_copia(p, origen, copia, nombre) {
  const lista = (p.proyectos || []).filter((x) => x !== copia);
  const i = lista.indexOf(origen);
  lista.splice(i < 0 ? 0 : i + 1, 0, copia);
  const g = grupo_de(p.carpetas, origen);
  const carpetas = g ? mover_a_grupo(p.carpetas, copia, g.id) : sacar_de_grupos(p.carpetas, copia);
  const borrador = p.borradores?.[origen];
  return { proyectos: lista, carpetas, ...(borrador ? { borradores: { ...p.borradores, [copia]: { ...borrador, nombre } } } : {}) };
}

// The project menu: [{texto, accion, items?} | {separador}]; `acciones` names what each entry does.
export function menu_proyecto(t, carpetas, dir, acciones) {
  const g = t.menu.carpetas;
  const propio = grupo_de(carpetas, dir);
  const otros = (carpetas || []).filter((x) => x !== propio);
  const mover = [
    ...otros.map((x) => ({ texto: x.nombre, accion: () => acciones.mover(x.id) })),
    ...(otros.length ? [{ separador: true }] : []),
    { texto: `${g.nuevaCarpeta}…`, accion: acciones.nuevaCarpeta },
  ];
  return [
    { texto: g.moverA, items: mover },
    ...(propio ? [{ texto: g.sacarDeCarpeta, accion: () => acciones.mover(null) }] : []),
    { texto: g.duplicarProyecto, accion: acciones.duplicar },
    ...(acciones.liberar ? [acciones.liberar] : []),
    { separador: true },
    { texto: `${g.eliminarProyecto}…`, accion: acciones.eliminar },
  ];
}

// A group header's own menu.
export const menu_grupo = (t, acciones) => [
  { texto: `${t.menu.carpetas.nuevoProyectoAqui}…`, accion: acciones.nuevo },
  { texto: t.menu.carpetas.renombrar, accion: acciones.renombrar },
  { separador: true },
  { texto: t.menu.carpetas.eliminarCarpeta, accion: acciones.eliminar },
];

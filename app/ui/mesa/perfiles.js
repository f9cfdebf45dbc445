// The user's saved control profiles (local storage `ruvo.perfiles`, the older `ruvo.misAjustes`)
// and the rules for their names.
import { migrarAjustes } from './datos.js';
import { presetVigente } from './controles.js';

export const CLAVE_PERFILES = 'ruvo.perfiles';
export const CLAVE_VIEJA = 'ruvo.misAjustes';
const CONTROLES = ['mov', 'foc', 'luz', 'exi', 'dur', 'frag', 'cont'];
export const LARGO_NOMBRE = 40;

const esObjeto = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);

function limpio(p) {
  if (!esObjeto(p) || typeof p.nombre !== 'string' || p.nombre.trim() === '' || !esObjeto(p.aj)) return null;
  const aj = migrarAjustes({ ...p.aj });
  if (!CONTROLES.every((k) => typeof aj[k] === 'number' && Number.isFinite(aj[k]))) return null;
  return { nombre: p.nombre, aj };
}

// The profile store read from `almacen` (a Storage); anything unreadable gives an empty list.
export function leerPerfiles(almacen) {
  try {
    const crudo = almacen.getItem(CLAVE_PERFILES);
    if (crudo === null) {
      const viejo = JSON.parse(almacen.getItem(CLAVE_VIEJA) ?? 'null');
      const p = esObjeto(viejo) ? limpio({ nombre: 'Míos', aj: viejo.aj }) : null;
      return { lista: p ? [p] : [], pred: null };
    }
    const d = JSON.parse(crudo);
    const lista = (Array.isArray(d?.lista) ? d.lista : []).map(limpio).filter(Boolean);
    const pred = lista.some((p) => p.nombre === d.pred) ? d.pred : null;
    return { lista, pred };
  } catch {
    return { lista: [], pred: null };
  }
}

export function guardarPerfiles(almacen, store) {
  try {
    almacen.setItem(CLAVE_PERFILES, JSON.stringify(store));
  } catch {
    // The list stays as changed for this run only.
  }
}

export const mismosAjustes = (a, b) => CONTROLES.every((k) => Math.abs((a?.[k] ?? NaN) - (b?.[k] ?? NaN)) < 0.001);
export const perfilQueCoincide = (store, aj) => store.lista.find((p) => mismosAjustes(aj, p.aj)) ?? null;

// The refusal of a profile name: `vacio`, `largo`, `repetido`, or null when it is good. `actual` is the
// name being renamed, which may keep its own name.
export function validarNombre(nombre, store, actual = null) {
  const n = nombre.trim();
  if (n === '') return 'vacio';
  if ([...n].length > LARGO_NOMBRE) return 'largo';
  const clave = n.toLocaleLowerCase();
  if (store.lista.some((p) => p.nombre !== actual && p.nombre.trim().toLocaleLowerCase() === clave)) return 'repetido';
  return null;
}

export const agregarPerfil = (store, nombre, aj) => ({ ...store, lista: [...store.lista, { nombre: nombre.trim(), aj: { ...aj } }] });

export function renombrarPerfil(store, viejo, nuevo) {
  const n = nuevo.trim();
  return {
    lista: store.lista.map((p) => (p.nombre === viejo ? { ...p, nombre: n } : p)),
    pred: store.pred === viejo ? n : store.pred,
  };
}

export const eliminarPerfil = (store, nombre) => ({
  lista: store.lista.filter((p) => p.nombre !== nombre),
  pred: store.pred === nombre ? null : store.pred,
});

export const predeterminar = (store, nombre) => ({ ...store, pred: store.pred === nombre ? null : nombre });

// The "more" menu of a profile: default for new projects, rename, delete (asked first).
export function menuPerfil(store, nombre, tx, { cambiar, renombrar, preguntar }) {
  return [
    { texto: store.pred === nombre ? tx.dejarDeUsar : tx.usarEnNuevos, accion: () => cambiar(predeterminar(store, nombre)) },
    { texto: tx.cambiarNombre, accion: renombrar },
    { separador: true },
    { texto: tx.eliminar, accion: () => preguntar((si) => { if (si) cambiar(eliminarPerfil(store, nombre)); }) },
  ];
}

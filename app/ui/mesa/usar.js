// The view hook: a view renders again when the table model's `version` moved.
import { useSyncExternalStore } from 'react';

export function usarMesa(modelo, selector = (m) => m) {
  useSyncExternalStore((avisar) => modelo.suscribir(avisar), () => modelo.version);
  return selector(modelo);
}

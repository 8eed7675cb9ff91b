// The shape of a table: columns × rows × layers, frames running column fastest, then row, then layer.
export interface TableShape {
  cols: number;
  rows: number;
  layers: number;
}

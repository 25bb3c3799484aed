/* MATLAB reads the binding's header as C: it must compile as C, and its records keep the layout
   MATLAB's loader reads (rows or count, columns, the data address at 8, the flag at 16). */
#include <stddef.h>

#include "matlab/cuZEMRA3Dm.h"

_Static_assert(sizeof(cuZEMRA3Dm_SensorData) == 24, "sensor record is 24 bytes");
_Static_assert(offsetof(cuZEMRA3Dm_SensorData, columns) == 4, "columns at 4");
_Static_assert(offsetof(cuZEMRA3Dm_SensorData, data) == 8, "data at 8");
_Static_assert(offsetof(cuZEMRA3Dm_SensorData, isDouble) == 16, "isDouble at 16");
_Static_assert(sizeof(cuZEMRA3Dm_SetData) == 24, "set record is 24 bytes");
_Static_assert(offsetof(cuZEMRA3Dm_SetData, columns) == 4, "columns at 4");
_Static_assert(offsetof(cuZEMRA3Dm_SetData, data) == 8, "data at 8");
_Static_assert(offsetof(cuZEMRA3Dm_SetData, isDouble) == 16, "isDouble at 16");

int BindingHeaderCheck(void);

int BindingHeaderCheck(void)
{
    return cuZEMRA3Dm_GetSensorData(1)->rows + cuZEMRA3Dm_GetData(1, "u0")->columns;
}
